#pragma once

// Small helpers for the tests of the run's steps.

#include <string>

#include "common/Error.h"

namespace tallyfold::testing {

// The description of the Error that `step` throws, or "no error".
template <typename Step>
std::string ErrorText(Step&& step) {
  try {
    step();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace tallyfold::testing
