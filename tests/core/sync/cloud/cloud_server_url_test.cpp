#include "core/sync/cloud/cloud_server_url.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

TEST(CloudServerURL, AcceptsHttpsAnywhereAndHttpOnlyOnLoopback) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"https://sync.example.org", "https://sync.example.org"},
      {"HTTPS://Sync.Example.org:6984/couch/", "https://sync.example.org:6984/couch"},
      {"http://127.0.0.1:5984", "http://127.0.0.1:5984"},
      {"http://127.10.0.3:5984/", "http://127.10.0.3:5984"},
      {"http://localhost:5984", "http://localhost:5984"},
      {"http://[::1]:5984", "http://[::1]:5984"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CloudServerURL::parse(c.text).text(), c.expected);
  }
}

TEST(CloudServerURL, RefusesWhatWouldSendTheLoginInTheClearOrInTheAddress) {
  const char* refused[] = {
      "http://sync.example.org",               // plain http off this computer
      "http://127.0.0.1.example.org",          // looks like loopback, is not
      "http://128.0.0.1:5984",                 //
      "http://localhost.example.org",          //
      "http://[::2]:5984",                     //
      "https://user:secret@sync.example.org",  // a login in the address
      "https://sync.example.org/?db=x",        // a query
      "https://sync.example.org/#x",           // a fragment
      "ftp://sync.example.org",                //
      "sync.example.org",                      // no scheme
      "",                                      //
      "https://",                              // no host
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    try {
      CloudServerURL::parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const CloudServerURLError& error) {
      EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pellary
