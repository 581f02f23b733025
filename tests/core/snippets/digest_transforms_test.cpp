/*
 * Feeds fixed strings to the digest, counting and QR payload transforms and compares the returned
 * text exactly. Counts come back as decimal strings, so the expected numbers are text too. The
 * digests work on raw UTF-8 bytes, while the counters work on what a reader sees as one character.
 */
#include "core/snippets/digest_transforms.h"

#include <gtest/gtest.h>

#include <string>

namespace pellary {
namespace {

TEST(DigestTransformsTest, DigestsAreLowerCaseHexOfTheUtf8Bytes) {
  MD5Transform md5;
  SHA1Transform sha1;
  SHA256Transform sha256;
  EXPECT_EQ(md5.transform(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(sha1.transform(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha256.transform(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(md5.transform("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(sha1.transform("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256.transform("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // No normalisation: composed and decomposed spellings differ.
  EXPECT_NE(sha256.transform("\u00E9"), sha256.transform("e\u0301"));
  EXPECT_NE(md5.transform(" abc"), md5.transform("abc"));
}

TEST(DigestTransformsTest, CountsCharactersAndWords) {
  CharacterCountTransform characters;
  WordCountTransform words;
  struct Case {
    std::string input;
    std::string characters;
    std::string words;
  };
  // Characters are grapheme clusters: the flag is two code points but counts 1, and \r\n also
  // counts 1. "one  two\tthree\r\nfour" is 3+2+3+1+5+1+4 = 19. Words are runs between white space,
  // so the lone dash in "a - b" is a word.
  const Case cases[] = {
      {"", "0", "0"},
      {"\U0001F1E9\U0001F1EA", "1", "1"},
      {"e\u0301", "1", "1"},
      {"\r\n", "1", "0"},
      {" \t\n\u3000", "4", "0"},
      {"one  two\tthree\r\nfour", "19", "4"},
      {"Hello, world!", "13", "2"},
      {"a - b", "5", "3"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 family", "8", "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(characters.transform(c.input), c.characters) << c.input;
    EXPECT_EQ(words.transform(c.input), c.words) << c.input;
  }
}

TEST(DigestTransformsTest, QRCodePayloadIsTheTextItself) {
  QRCodePayloadTransform qr;
  // Outer spaces, the tab and both kinds of line end must survive.
  EXPECT_EQ(qr.transform(" line one\r\n\tline two \n"), " line one\r\n\tline two \n");
  EXPECT_EQ(qr.transform(""), "");
}

}  // namespace
}  // namespace pellary
