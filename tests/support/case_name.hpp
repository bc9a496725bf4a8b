#pragma once

#include <string>

#include <gtest/gtest.h>

namespace ondrel::test {

// Names each case of a parameterised table by its name field, so that the
// test names that ctest lists say what the case is and stay the same from
// build to build (the name generator of INSTANTIATE_TEST_SUITE_P).
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace ondrel::test
