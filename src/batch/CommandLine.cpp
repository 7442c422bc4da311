/*
 * Puts tallyfold's own wording and exit statuses around a CLI11 parse. RequireValues and
 * ParseLastFirst report trouble by throwing BadCommandLine; ReadCommandLine runs a caller's parse
 * function and turns what it throws into text on a stream and a status, so throws meant for it
 * must happen inside that function.
 */
#include "batch/CommandLine.h"

#include <CLI/CLI.hpp>

#include "batch/MapPreparation.h"
#include "common/Error.h"
#include "common/Version.h"

namespace tallyfold::batch {

void RequireValues(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (const std::string& option : valueOptions) {
      // The match is exact, so "--areas=x" is not looked at here, and a value with a single dash
      // such as "-5" passes.
      if (args[i] == option && (i + 1 == args.size() || args[i + 1].starts_with("--"))) {
        throw BadCommandLine{"option " + args[i] + " needs a value"};
      }
    }
  }
}

void ParseLastFirst(CLI::App& app, const std::vector<std::string>& args, ExtrasWording wording) {
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    const std::string message = error.what();
    throw BadCommandLine{"option " + message.substr(0, message.find(':')) + " given twice"};
  }
  const std::vector<std::string> extras = app.remaining();
  if (extras.empty()) return;
  const std::string& first = extras.front();
  if (first.starts_with(wording.optionPrefix)) {
    // Cut at '=', so "--foo=3" is reported as '--foo'.
    throw BadCommandLine{"unknown option '" + Excerpt(first.substr(0, first.find('='))) + "'"};
  }
  throw BadCommandLine{"unexpected argument '" + Excerpt(first) + "'"};
}

std::optional<int> ReadCommandLine(std::string_view program, std::string_view usage, std::ostream& out,
                                   std::ostream& err, const std::function<void()>& parse) {
  try {
    parse();
  } catch (const CLI::CallForHelp&) {
    // The help and version types derive from CLI::ParseError, so their handlers must stay above
    // the general one, which would otherwise report them as errors.
    out << usage;
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << program << " " << kVersion << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    err << program << ": " << error.what() << "\n\n" << usage;
    return kBadCommandLine;
  } catch (const BadCommandLine& bad) {
    err << program << ": " << bad.message << "\n\n" << usage;
    return kBadCommandLine;
  } catch (const BadMapOption& bad) {
    err << program << ": " << bad.message << "\n\n" << usage;
    return kBadCommandLine;
  }
  return std::nullopt;
}

}  // namespace tallyfold::batch
