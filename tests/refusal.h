#pragma once

// For tests of what fails: the refusal a call raises.

#include <gtest/gtest.h>

#include <functional>

#include "platform/in_out_error.h"

namespace ombrix::test {

// The refusal that `action` raises. When it raises none, the test fails ("no error") and the
// refusal returned has code -1, so that what the test checks of it fails too.
inline EInOutError RefusalOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EInOutError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return EInOutError(-1, "no error");
}

}  // namespace ombrix::test
