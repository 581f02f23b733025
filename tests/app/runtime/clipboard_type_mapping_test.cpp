/*
 * Pins down how the names that X11 programs offer are translated to the system's type names and
 * back. Reading goes through contentsFor, which answers from a table of bytes and logs what was
 * asked for, so a test can check both what was read and what was left alone. The log matters
 * because reading a target can have an effect on the program that owns the clipboard. Writing is
 * checked for one stored type through mimeItemsForType and for a whole set through
 * mimeItemsForWrite.
 */
#include "app/runtime/clipboard_type_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace pellary::app::clipboard_types {
namespace {

// A target that is offered but missing from the table is answered with nothing, like a program
// that refuses a request. The request is logged before the lookup, so refused ones show up too.
// Pass a null log when the order of requests does not matter.
PasteboardContents contentsFor(const std::vector<std::string>& targets, const std::map<std::string, std::string>& bytes,
                               std::vector<std::string>* asked) {
  return contentsFromTargets(7, targets, [&](const std::string& target) -> std::optional<Bytes> {
    if (asked) asked->push_back(target);
    auto found = bytes.find(target);
    if (found == bytes.end()) return std::nullopt;
    return bytesFromString(found->second);
  });
}

TEST(ClipboardTypeMappingTest, OfferedTargetsBecomeTheSystemsTypes) {
  std::vector<std::string> asked;
  // UTF8_STRING is offered but has no bytes in the table, which forces the fallback to the next
  // text target.
  PasteboardContents contents =
      contentsFor({"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "UTF8_STRING", "text/plain;charset=utf-8",
                   "TEXT", "STRING", "text/plain", "text/html", "application/rtf", "image/png", "image/tiff",
                   "x-kde-passwordManagerHint", "application/x-custom"},
                  {{"text/plain;charset=utf-8", "utf8"},
                   {"text/plain", "plain"},
                   {"text/html", "<p>"},
                   {"application/rtf", "{"},
                   {"image/png", "png"},
                   {"image/tiff", "tiff"},
                   {"x-kde-passwordManagerHint", "secret"}},
                  &asked);

  EXPECT_EQ(contents.changeCount, 7);
  // Fifteen targets become eight types. The four protocol targets, TEXT and STRING give none, and
  // UTF8_STRING shares one type with text/plain;charset=utf-8, which is listed once, at the place
  // of the first.
  EXPECT_EQ(contents.types, (std::vector<std::string>{"public.utf8-plain-text", "public.utf8-plain-string",
                                                      "public.html", "public.rtf", "public.png", "public.tiff",
                                                      "x-kde-passwordManagerHint", "application/x-custom"}));
  // UTF8_STRING gave nothing, so the next target of the same type served;
  // with the UTF-8 text there, text/plain is listed but not read.
  EXPECT_EQ(contents.stringForType("public.utf8-plain-text"), "utf8");
  EXPECT_EQ(contents.stringForType("public.utf8-plain-string"), std::nullopt);
  EXPECT_EQ(contents.stringForType("public.rtf"), "{");
  // Only captured types are read; markers and unknown types are only listed.
  EXPECT_EQ(asked, (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "text/html", "application/rtf",
                                             "image/png", "image/tiff"}));
  // The table does hold bytes for the marker, so their absence shows that they were not fetched.
  EXPECT_FALSE(contents.dataForType("x-kde-passwordManagerHint"));

  // Without a UTF-8 text, the text/plain form is the text.
  asked.clear();
  contents = contentsFor({"TARGETS", "UTF8_STRING", "text/plain"}, {{"text/plain", "plain"}}, &asked);
  EXPECT_EQ(contents.stringForType("public.utf8-plain-string"), "plain");
  // UTF8_STRING is still tried first. Its refusal leaves the UTF-8 type without bytes, and that is
  // what makes text/plain worth reading.
  EXPECT_EQ(asked, (std::vector<std::string>{"UTF8_STRING", "text/plain"}));
}

TEST(ClipboardTypeMappingTest, AUriListIsAFileUrlOnlyWhenItsFirstUriIsAFile) {
  struct Case {
    std::string list;
    std::vector<std::string> types;
    std::optional<std::string> fileUrl;
  };
  // Lines may end in CR LF or a bare LF; comments starting with # and blank lines fall away, and
  // the rest is joined with LF and no ending. Percent escapes and the case of the scheme stay as
  // given, though FILE: counts as a file. A list that starts with a web address keeps its MIME
  // name and is not offered as a file URL.
  const std::vector<Case> cases{
      {"# copied\r\nfile:///home/a%20b.txt\r\nfile:///home/c\r\n",
       {"public.file-url"},
       "file:///home/a%20b.txt\nfile:///home/c"},
      {"file:///a\nfile:///b\n\n# more\nfile:///c", {"public.file-url"}, "file:///a\nfile:///b\nfile:///c"},
      {"FILE:///x", {"public.file-url"}, "FILE:///x"},
      {"https://example.org/\r\n", {"text/uri-list"}, std::nullopt},
      {"", {"text/uri-list"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    PasteboardContents contents = contentsFor({"text/uri-list"}, {{"text/uri-list", c.list}}, nullptr);
    EXPECT_EQ(contents.types, c.types);
    EXPECT_EQ(contents.stringForType("public.file-url"), c.fileUrl);
  }
}

// The text as a C string ends, NUL byte included.
std::string nulEnded(const std::string& text) {
  // Appends the character, not a string: a literal "\0" would be read as a C string that ends at
  // once, and nothing would be added.
  return text + '\0';
}

// What real programs offered on copying (targets in their order, and the
// bytes of each), recorded once from the Debian 12 packages under Xvfb.
struct RecordedOffer {
  const char* name;
  std::vector<std::string> targets;
  // A target listed above without an entry here, such as Mousepad's COMPOUND_TEXT, is answered
  // with nothing when the offer is replayed.
  std::map<std::string, std::string> bytes;
};

// The same text comes with LF under UTF8_STRING and with CR LF under the text/plain forms, so the
// form that is read decides the line ends that are kept.
const RecordedOffer mousepadTwoLines{"Mousepad 0.5.10, a two-line function",
                                     {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "GTK_TEXT_BUFFER_CONTENTS",
                                      "application/x-gtk-text-buffer-rich-text", "UTF8_STRING", "COMPOUND_TEXT", "TEXT",
                                      "STRING", "text/plain;charset=utf-8", "text/plain"},
                                     {{"UTF8_STRING", "def f():\n    return 1\n"},
                                      {"TEXT", "def f():\n    return 1\n"},
                                      {"STRING", "def f():\n    return 1\n"},
                                      {"text/plain;charset=utf-8", "def f():\r\n    return 1\r\n"},
                                      {"text/plain", "def f():\r\n    return 1\r\n"}}};

// The offers below copy this list while they are initialised. Within one file that happens from
// top to bottom, so the list has to stay above them.
const std::vector<std::string> pcmanfmTargets{"TIMESTAMP",
                                              "TARGETS",
                                              "MULTIPLE",
                                              "text/uri-list",
                                              "x-special/gnome-copied-files",
                                              "application/x-kde-cutselection"};

// The two forms differ in more than the leading word: the URI list separates with CR LF, the file
// manager's own form with LF. Both carry the trailing NUL.
const RecordedOffer pcmanfmThreeFiles{
    "PCManFM 1.3.2, three files copied",
    pcmanfmTargets,
    {{"text/uri-list", nulEnded("file:///tmp/files/alpha.txt\r\nfile:///tmp/files/beta.txt\r\n"
                                "file:///tmp/files/gamma.png")},
     {"x-special/gnome-copied-files",
      nulEnded("copy\nfile:///tmp/files/alpha.txt\nfile:///tmp/files/beta.txt\nfile:///tmp/files/gamma.png")},
     {"application/x-kde-cutselection", ""}}};

// A single URI with no line end, so the NUL follows the name directly. Left in place it would
// become part of the last file's name.
const RecordedOffer pcmanfmOneFile{"PCManFM 1.3.2, one file copied",
                                   pcmanfmTargets,
                                   {{"text/uri-list", nulEnded("file:///tmp/files/gamma.png")},
                                    {"x-special/gnome-copied-files", nulEnded("copy\nfile:///tmp/files/gamma.png")},
                                    {"application/x-kde-cutselection", ""}}};

// After Ctrl+X its cut mark says "1". A read of its own form lets the
// clipboard go: the cut is then pasted by no one.
const RecordedOffer pcmanfmCut{"PCManFM 1.3.2, one file cut",
                               pcmanfmTargets,
                               {{"text/uri-list", nulEnded("file:///tmp/files/gamma.png")},
                                {"x-special/gnome-copied-files", nulEnded("cut\nfile:///tmp/files/gamma.png")},
                                {"application/x-kde-cutselection", nulEnded("1")}}};

TEST(ClipboardTypeMappingTest, RecordedOffersAreReadWithoutTheirTrailingNulAndWithLineFeeds) {
  struct Case {
    RecordedOffer offer;
    std::map<std::string, std::string> kept;
  };
  // The cut keeps no x-special/gnome-copied-files entry although the program offers one, because
  // that form is not read for a cut. The word processor's text/plain is passed over as well, since
  // UTF8_STRING gave the text. The NUL inside "a\0b" stays because just trailing ones are taken
  // off; its length of 3 is spelled out, as the string would otherwise end after "a".
  const std::vector<Case> cases{
      {mousepadTwoLines, {{"public.utf8-plain-text", "def f():\n    return 1\n"}}},
      {pcmanfmThreeFiles,
       {{"public.file-url", "file:///tmp/files/alpha.txt\nfile:///tmp/files/beta.txt\nfile:///tmp/files/gamma.png"},
        {"x-special/gnome-copied-files",
         "copy\nfile:///tmp/files/alpha.txt\nfile:///tmp/files/beta.txt\nfile:///tmp/files/gamma.png"},
        {"application/x-kde-cutselection", ""}}},
      {pcmanfmOneFile,
       {{"public.file-url", "file:///tmp/files/gamma.png"},
        {"x-special/gnome-copied-files", "copy\nfile:///tmp/files/gamma.png"},
        {"application/x-kde-cutselection", ""}}},
      {pcmanfmCut, {{"public.file-url", "file:///tmp/files/gamma.png"}, {"application/x-kde-cutselection", "1"}}},
      {{"a word processor's text ending in a NUL",
        {"TARGETS", "UTF8_STRING", "text/plain"},
        {{"UTF8_STRING", nulEnded("Dear reader")}, {"text/plain", nulEnded(nulEnded("Dear reader"))}}},
       {{"public.utf8-plain-text", "Dear reader"}}},
      {{"a legacy program's text/plain alone ending in a NUL",
        {"TARGETS", "text/plain"},
        {{"text/plain", nulEnded("Dear reader")}}},
       {{"public.utf8-plain-string", "Dear reader"}}},
      {{"a NUL inside the text stays", {"UTF8_STRING"}, {{"UTF8_STRING", std::string("a\0b", 3)}}},
       {{"public.utf8-plain-text", std::string("a\0b", 3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offer.name);
    PasteboardContents contents = contentsFor(c.offer.targets, c.offer.bytes, nullptr);
    std::map<std::string, std::string> kept;
    // Gathers whatever has bytes, so a type that was read without being expected fails the
    // comparison too.
    for (const auto& [type, data] : contents.data) kept[type] = stringFromBytes(data);
    EXPECT_EQ(kept, c.kept);
  }
}

// Asking for this form can make the file manager give up the clipboard, so the log of requests is
// checked here and not the resulting contents.
TEST(ClipboardTypeMappingTest, AFileManagersOwnFormIsNeverReadForACut) {
  const std::string list = nulEnded("file:///tmp/files/gamma.png");
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    std::map<std::string, std::string> bytes;
    bool readsOwnForm;
  };
  // The own form is read when a cut mark is offered and does not say cut, or when nothing else
  // names the files. With a URI list but no mark a cut cannot be ruled out, so the form is left
  // alone; the files are known from the list anyway. In the last case it is read even for a cut,
  // since the file names would be lost otherwise.
  const std::vector<Case> cases{
      {"a cut, marked", pcmanfmTargets, pcmanfmCut.bytes, false},
      {"a copy: the mark is refused", pcmanfmTargets, pcmanfmOneFile.bytes, true},
      {"a copy: the mark is 0",
       pcmanfmTargets,
       {{"text/uri-list", list},
        {"x-special/gnome-copied-files", nulEnded("copy\nfile:///tmp/files/gamma.png")},
        {"application/x-kde-cutselection", "0"}},
       true},
      {"no mark to tell a cut",
       {"TARGETS", "text/uri-list", "x-special/gnome-copied-files"},
       {{"text/uri-list", list}},
       false},
      {"nothing else names the files",
       {"TARGETS", "x-special/gnome-copied-files"},
       {{"x-special/gnome-copied-files", nulEnded("cut\nfile:///tmp/files/gamma.png")}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    contentsFor(c.targets, c.bytes, &asked);
    // Expects exactly one request, so a second read of the form would fail as well.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "x-special/gnome-copied-files"), c.readsOwnForm ? 1 : 0);
    if (c.readsOwnForm) {
      // PCManFM lists its own form before the cut mark. Reading in the offered order would ask for
      // it before the mark is known, so it has to be put off to the end.
      EXPECT_EQ(asked.back(), "x-special/gnome-copied-files") << "read after the cut mark";
    }
  }
}

TEST(ClipboardTypeMappingTest, TheTextPlainFormThatX11TextTargetsAreServedFromHasLineFeeds) {
  struct Case {
    const char* name;
    std::string type;
    std::string stored;
    // Asks for a text/plain item next to the UTF-8 one when the stored type is the UTF-8 text.
    bool alsoPlainText;
    std::vector<PasteboardItem> written;
  };
  // The UTF-8 item keeps its bytes as stored, CR LF included, while text/plain turns each CR LF
  // into LF. Just the pair is replaced: "a\rb\r" has no LF after its CRs and comes out unchanged.
  const std::vector<Case> cases{
      {"plain text kept with CR LF",
       "public.utf8-plain-text",
       "def f():\r\n    return 1\r\n",
       true,
       {{"text/plain;charset=utf-8", bytesFromString("def f():\r\n    return 1\r\n")},
        {"text/plain", bytesFromString("def f():\n    return 1\n")}}},
      {"the text/plain form as a GTK program gave it",
       "public.utf8-plain-string",
       "def f():\r\n    return 1\r\n",
       false,
       {{"text/plain", bytesFromString("def f():\n    return 1\n")}}},
      {"a lone CR stays", "public.utf8-plain-string", "a\rb\r", false, {{"text/plain", bytesFromString("a\rb\r")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = mimeItemsForType(c.type, bytesFromString(c.stored), c.alsoPlainText);
    // Stops the case here when there is no result, since the next line reads through the optional.
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, c.written);
  }
}

TEST(ClipboardTypeMappingTest, EveryTextFormOfAWriteComesFromTheUtf8Text) {
  const Bytes utf8 = bytesFromString("\u4f60\u597d\r\n");
  const Bytes lineFed = bytesFromString("\u4f60\u597d\n");
  // The text/plain form has doubled backslashes, so it holds the escape sequences as plain ASCII
  // characters and not the two Chinese characters. Writing it out would paste those escapes, so it
  // must give way to the UTF-8 text.
  const std::vector<PasteboardItem> gtkCopy{{"public.utf8-plain-text", utf8},
                                            {"public.utf8-plain-string", bytesFromString("\\u4f60\\u597d\r\n")},
                                            {"public.html", bytesFromString("<b>")}};
  // Three stored types give three items, but text/plain is made from the UTF-8 text with its CR LF
  // turned into LF; the escaped form is gone.
  EXPECT_EQ(mimeItemsForWrite(gtkCopy, false),
            (std::vector<PasteboardItem>{
                {"text/plain;charset=utf-8", utf8}, {"text/plain", lineFed}, {"text/html", bytesFromString("<b>")}}));
  // The flag adds the three older X11 text names after the MIME items, each with the line-fed
  // text.
  EXPECT_EQ(mimeItemsForWrite(gtkCopy, true), (std::vector<PasteboardItem>{{"text/plain;charset=utf-8", utf8},
                                                                           {"text/plain", lineFed},
                                                                           {"text/html", bytesFromString("<b>")},
                                                                           {"UTF8_STRING", lineFed},
                                                                           {"TEXT", lineFed},
                                                                           {"STRING", lineFed}}));
  // Without a UTF-8 form the text/plain form is all there is.
  EXPECT_EQ(mimeItemsForWrite({{"public.utf8-plain-string", bytesFromString("plain")}}, true),
            (std::vector<PasteboardItem>{{"text/plain", bytesFromString("plain")}}));
  // A name without a MIME form fails the whole write here, whereas mimeItemsForType answers it
  // with an empty optional.
  EXPECT_THROW(mimeItemsForWrite({{"com.example.private", bytesFromString("x")}}, false), PasteboardWriteError);
}

TEST(ClipboardTypeMappingTest, AFileManagersCutGoesBackAsACopyWithoutItsCutMark) {
  struct Case {
    const char* name;
    std::string type;
    std::string stored;
    std::vector<PasteboardItem> written;
  };
  // The first word of a cut becomes copy and the list of files stays as it is, so pasting does not
  // move the files. The cut mark gives an empty list of items: the type is known, but nothing is
  // to be written for it.
  const std::vector<Case> cases{
      {"a copy",
       "x-special/gnome-copied-files",
       "copy\nfile:///a\nfile:///b",
       {{"x-special/gnome-copied-files", bytesFromString("copy\nfile:///a\nfile:///b")}}},
      {"a cut",
       "x-special/gnome-copied-files",
       "cut\nfile:///a",
       {{"x-special/gnome-copied-files", bytesFromString("copy\nfile:///a")}}},
      {"the cut mark", "application/x-kde-cutselection", "1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = mimeItemsForType(c.type, bytesFromString(c.stored), false);
    // Tells an empty list from no result at all; the cut mark must give the former.
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, c.written);
  }
}

TEST(ClipboardTypeMappingTest, WritesNameMimeTypes) {
  Bytes data = bytesFromString("x");
  auto types = [&](const std::string& type, bool alsoPlainText = false) {
    std::vector<std::string> out;
    auto items = mimeItemsForType(type, data, alsoPlainText);
    if (!items) return std::vector<std::string>{"<none>"};
    for (const PasteboardItem& item : *items) out.push_back(item.type);
    return out;
  };
  EXPECT_EQ(types("public.utf8-plain-text", true),
            (std::vector<std::string>{"text/plain;charset=utf-8", "text/plain"}));
  EXPECT_EQ(types("public.utf8-plain-text"), (std::vector<std::string>{"text/plain;charset=utf-8"}));
  EXPECT_EQ(types("public.utf8-plain-string"), (std::vector<std::string>{"text/plain"}));
  EXPECT_EQ(types("public.html"), (std::vector<std::string>{"text/html"}));
  // Not the mirror of reading: the read test above takes RTF from application/rtf, while a write
  // names it text/rtf.
  EXPECT_EQ(types("public.rtf"), (std::vector<std::string>{"text/rtf"}));
  EXPECT_EQ(types("public.png"), (std::vector<std::string>{"image/png"}));
  EXPECT_EQ(types("public.tiff"), (std::vector<std::string>{"image/tiff"}));
  EXPECT_EQ(types("application/x-custom"), (std::vector<std::string>{"application/x-custom"}));
  // Has no slash like a MIME type, yet passes through under its own name, so the marker survives
  // being written back.
  EXPECT_EQ(types("x-kde-passwordManagerHint"), (std::vector<std::string>{"x-kde-passwordManagerHint"}));
  EXPECT_EQ(types("com.example.private"), (std::vector<std::string>{"<none>"}));
  // TARGETS is the request by which X11 programs ask what is on offer, so it cannot serve as the
  // name of stored data.
  EXPECT_EQ(types("TARGETS"), (std::vector<std::string>{"<none>"}));

  // The reverse of reading a URI list: stored URLs are parted by LF with none at the end, and
  // written ones end in CR LF, the last included. Two separators for three files thus become three
  // line ends.
  const std::pair<const char*, const char*> uriLists[] = {
      {"file:///a", "file:///a\r\n"},
      {"file:///a\nfile:///b%20c\nfile:///d", "file:///a\r\nfile:///b%20c\r\nfile:///d\r\n"},
  };
  for (const auto& [stored, written] : uriLists) {
    auto uriList = mimeItemsForType("public.file-url", bytesFromString(stored), false);
    ASSERT_TRUE(uriList);
    EXPECT_EQ(*uriList, (std::vector<PasteboardItem>{{"text/uri-list", bytesFromString(written)}}));
  }
}

}  // namespace
}  // namespace pellary::app::clipboard_types
