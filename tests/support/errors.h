// Matching the errors that the library's internals throw.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "common/error.h"

namespace velzo::test {

// EXPECT_THAT([&] { ... }, failsWith(ErrorCode::InvalidArgument, "The message."));
inline auto failsWith(common::ErrorCode code, const testing::Matcher<std::string>& message) {
  return testing::Throws<common::Exception>(testing::AllOf(
      testing::Property("code", &common::Exception::code, code),
      testing::ResultOf([](const common::Exception& error) { return std::string(error.message()); },
                        message)));
}

}  // namespace velzo::test
