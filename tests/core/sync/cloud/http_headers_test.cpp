// The answer headers the sync layers read: when the server made the answer,
// and how long a busy server asks to be left alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/sync/cloud/http_transport.h"

namespace pellary {
namespace {

TEST(HttpHeaders, DatesAreReadInTheFormServersSendAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<double> secondsSince1970;
  };
  const std::vector<Case> cases{
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Thu, 24 Dec 2026 19:13:51 GMT", 1798139631},
      {"not a date", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Date> date = httpDate(c.text);
    ASSERT_EQ(date.has_value(), c.secondsSince1970.has_value());
    if (date) {
      EXPECT_EQ(date->secondsSince1970, *c.secondsSince1970);
    }
  }
}

TEST(HttpHeaders, RetryAfterIsSecondsOrADateCountedFromTheAnswer) {
  const Date answeredAt = Date::fromSecondsSince1970(784111777);
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const std::vector<Case> cases{
      {"120", 120},
      {"0", 0},
      {"Sun, 06 Nov 1994 08:59:37 GMT", 600},
      // A date already past asks for no wait.
      {"Sun, 06 Nov 1994 08:40:00 GMT", 0},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"9999999999", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(httpRetryAfterSeconds(c.text, answeredAt), c.seconds);
  }
}

}  // namespace
}  // namespace pellary
