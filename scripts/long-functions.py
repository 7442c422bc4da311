#!/usr/bin/env python3
"""Lists the functions longer than a limit (default 80 lines) in C++ files,
longest first, counting from the opening brace's line to the closing one.

    scripts/long-functions.py [--limit=N] [FILE or FOLDER...]   (default: src)

A brace-matching scan with comments, strings and preprocessor lines blanked
out, not a parser: a function is a '{' at namespace or class level whose head
has a parameter list; the lambdas and blocks inside it count as its lines."""
import re, sys, pathlib

def blank(text):
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i); j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2); j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j])); i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(')' + m.group(1) + '"', i) + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end])); i = end
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c); i = j + 1
        elif c == '#' and (i == 0 or text[i-1] == '\n'):
            j = i
            while True:
                k = text.find('\n', j); k = n if k < 0 else k
                if text[k-1] != '\\': break
                j = k + 1
            out.append(re.sub(r'[^\n]', ' ', text[i:k])); i = k
        else:
            out.append(c); i += 1
    return ''.join(out)

NOT_FN = re.compile(r'^\s*(template\s*<.*>\s*)?(class|struct|union|namespace|enum|extern)\b|^\s*(if|for|while|switch|catch|do|else|try)\b', re.S)

def functions(path):
    text = blank(path.read_text(errors='replace'))
    stack, head_start, found = [], 0, []  # stack: 'fn' or 'scope'
    for i, c in enumerate(text):
        if c in ';':
            if not any(k == 'fn' for k, _ in stack): head_start = i + 1
        elif c == '{':
            if any(k == 'fn' for k, _ in stack):
                stack.append(('in', i)); continue
            head = text[head_start:i]
            h = head.strip()
            is_fn = ('(' in h and not NOT_FN.match(h) and not re.search(r'=\s*$', h)
                     and re.search(r'\)[\w\s:,&*<>\-\(\)\{\}\[\].]*$', h) is not None)
            if is_fn:
                name = re.findall(r'([~\w:]+)\s*\(', h.split('(')[0] + '(')
                stack.append(('fn', (i, name[-1] if name else '?')))
            else:
                stack.append(('scope', i))
            head_start = i + 1
        elif c == '}':
            if not stack: continue
            kind, info = stack.pop()
            if kind == 'fn':
                start = text.count('\n', 0, info[0]) + 1
                end = text.count('\n', 0, i) + 1
                found.append((end - start + 1, start, info[1]))
            if not any(k == 'fn' for k, _ in stack): head_start = i + 1
        elif c == ':' and not any(k == 'fn' for k, _ in stack):
            # access labels "public:" end a head
            if re.search(r'\b(public|private|protected)\s*$', text[head_start:i]):
                head_start = i + 1
    return found

def main():
    args = sys.argv[1:]
    limit = 80
    if args and args[0].startswith('--limit='):
        limit = int(args.pop(0).split('=')[1])
    rows = []
    for root in args or ['src']:
        p = pathlib.Path(root)
        files = [p] if p.is_file() else sorted(q for q in p.rglob('*') if q.suffix in ('.cpp', '.h'))
        for f in files:
            for length, line, name in functions(f):
                if length > limit: rows.append((length, f'{f}:{line}', name))
    for length, where, name in sorted(rows, reverse=True):
        print(f'{length:5d}  {where}  {name}')
    print(f'{len(rows)} functions over {limit} lines')

main()
