#include "core/sync/cloud/cloud_record.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "core/sync/cloud/cloud_error.h"

namespace pellary {
namespace {

TEST(CloudRecord, SystemFieldsRebuildARecordWithoutValues) {
  CloudRecord record;
  record.recordID = {"clip-0f1e", "tabrel"};
  record.recordType = "Clip";
  record.encryptedValues = {{"useCount", CloudValue(std::int64_t{3})}};
  record.changeTag = "2-abc";
  std::optional<CloudRecord> rebuilt = CloudRecord::fromSystemFields(record.encodeSystemFields());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->recordID, record.recordID);
  EXPECT_EQ(rebuilt->recordType, "Clip");
  EXPECT_EQ(rebuilt->changeTag, "2-abc");
  EXPECT_TRUE(rebuilt->encryptedValues.empty());

  record.changeTag.reset();
  EXPECT_FALSE(CloudRecord::fromSystemFields(record.encodeSystemFields())->changeTag);
}

TEST(CloudRecord, AnArchiveThatCannotBeOpenedThrowsAndOneOfAnotherShapeGivesNone) {
  for (const char* text : {"", "not json", "[1,2]", "\"text\""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CloudRecord::fromSystemFields(bytesFromString(text)), CloudArchiveError);
  }
  for (const char* text :
       {"{}", R"({"recordName":"a","zoneName":"z"})", R"({"recordName":"","zoneName":"z","recordType":"Clip"})",
        R"({"recordName":"a","zoneName":"z","recordType":"Clip","changeTag":5})",
        R"({"recordName":1,"zoneName":"z","recordType":"Clip"})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(CloudRecord::fromSystemFields(bytesFromString(text)));
  }
}

TEST(CloudRecord, IdsAreEqualAndHashAlikeOnBothParts) {
  CloudRecordID a{"settings", "tabrel"};
  CloudRecordID b{"settings", "other"};
  EXPECT_NE(a, b);
  std::unordered_set<CloudRecordID> set{a, b, CloudRecordID{"settings", "tabrel"}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(CloudError, HttpStatusesMapOntoTheirCodes) {
  struct Case {
    long status;
    int code;
  };
  const Case cases[] = {{401, 9}, {403, 9}, {409, 14}, {413, 25}, {507, 25}, {503, 36}, {500, 1}, {400, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(CloudError::codeForHttpStatus(c.status), c.code);
  }
}

TEST(CloudError, APartialFailureCarriesTheItemErrors) {
  std::map<std::string, CloudError> items;
  items.emplace("clip-1", CloudError(cloud_error_code::quotaExceeded, "too large"));
  CloudError error = CloudError::partialFailure(items);
  EXPECT_EQ(error.code(), cloud_error_code::partialFailure);
  ASSERT_EQ(error.itemErrors().size(), 1u);
  EXPECT_EQ(error.itemErrors().at("clip-1").code(), cloud_error_code::quotaExceeded);
  EXPECT_FALSE(error.serverRecord());
  CloudError copy = error;  // copies share the item errors
  EXPECT_EQ(copy.itemErrors().size(), 1u);
}

}  // namespace
}  // namespace pellary
