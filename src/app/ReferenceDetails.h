#pragma once

// How to cite the tool and whom to write to, shown by the reference details
// window. The addresses stay under the reserved example.org domain until the
// project has real ones.

namespace tallyfold::app {

// Followed by the version of the build.
inline constexpr const char* kCitation =
    "Tallyfold developers (2026), Tallyfold: partial ROC evaluation of suitability models "
    "(Tallyfold project), version ";

inline constexpr const char* kContactAddress1 = "contact@example.org";
inline constexpr const char* kContactAddress2 = "support@example.org";

}  // namespace tallyfold::app
