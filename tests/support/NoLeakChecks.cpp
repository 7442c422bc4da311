// Linked into the sanitizer build of test programs that start Qt: Qt's
// allocations that live until exit are not leaks of ours.
// The sanitizer runtime looks this name up; it is not ours to choose.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }  // NOLINT(bugprone-reserved-identifier)
