/*
 * Checks the state that the preview pane draws for the selected entry. TabrelPreviewState::make
 * combines the clip, the reveal flag, the converted display text and the progress of the image
 * load into a body, its text, badges, detail rows and a footer hint. previewNeedsImage and
 * previewLoadIdentity answer the related questions of whether an image is wanted and which clip
 * and reveal state a load belongs to. Sizes are formatted by locale, so the tests that compare
 * them set en_US first.
 */
#include "ui/search/tabrel_preview_state.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "tests/ui/search/support/clips.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;
using search_test::withSource;
using Load = TabrelPreviewImageLoad;
using Body = TabrelPreviewBody;

// Empty text and a failed image share this wording but have different bodies, text and
// unavailable.
const QString unavailable = "Preview is not available for this entry.";

TEST(TabrelPreviewStateTest, BodyByKindMaskingAndImageLoad) {
  const Clip text = clip("hello");
  const Clip image = clip(std::nullopt, ClipKind::image);
  const Clip hiddenImage = masked(clip(std::nullopt, ClipKind::image));
  const Clip hiddenText = masked(clip("4111111111115678"));
  struct Case {
    const char* name;
    // A pointer, so that nullptr can stand for nothing being selected.
    const Clip* clip;
    bool revealed;
    std::optional<QString> displayText;
    Load load;
    Body body;
    QString text;
  };
  // The order of the decisions matters. Without a clip there is only the placeholder; a masked
  // clip that is not revealed gives the reveal hint as text, whatever its kind; only then does an
  // image follow its load state. For text, nullopt means still converting and leaves the body
  // blank, while an empty string means the conversion found nothing and gives the unavailable
  // message.
  const Case cases[] = {
      {"nothing selected", nullptr, false, std::nullopt, Load::idle, Body::placeholder,
       "Select an entry to preview it."},
      {"text", &text, false, QString("hello"), Load::idle, Body::text, "hello"},
      {"text still converting", &text, false, std::nullopt, Load::idle, Body::text, ""},
      {"empty text", &text, false, QString(), Load::idle, Body::text, unavailable},
      {"hidden text", &hiddenText, false, QString("4111111111115678"), Load::idle, Body::text,
       "Press Ctrl+R to reveal this entry."},
      {"revealed text", &hiddenText, true, QString("4111111111115678"), Load::idle, Body::text, "4111111111115678"},
      {"hidden image", &hiddenImage, false, QString(), Load::idle, Body::text, "Press Ctrl+R to reveal this entry."},
      {"image loading", &image, false, QString(), Load::loading, Body::loading, "Loading image…"},
      {"image loaded", &image, false, QString(), Load::loaded, Body::image, ""},
      {"image failed", &image, false, QString(), Load::failed, Body::unavailable, unavailable},
      {"revealed image loaded", &hiddenImage, true, QString(), Load::loaded, Body::image, ""},
  };
  for (const Case& c : cases) {
    const TabrelPreviewState state = TabrelPreviewState::make(c.clip, c.revealed, c.displayText, c.load);
    EXPECT_EQ(state.body, c.body) << c.name;
    EXPECT_EQ(state.text, c.text) << c.name;
  }
}

TEST(TabrelPreviewStateTest, TheSizeIsTheEntrysNotTheSumOfItsForms) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  // The clip is taken by value, so the caller's clip keeps its own size.
  const auto sized = [](Clip entry, std::int64_t byteSize) {
    entry.byteSize = byteSize;
    return entry;
  };
  Clip longText = sized(clip("the start of a long text"), 3'000'000);
  // The clip holds only the start of this text, so the size comes from the first number here,
  // 1,500,000 bytes, and neither from the short text nor from the 3,000,000 of all forms.
  longText.wholeText = WholeTextExtent{1'500'000, 20'000};
  struct Case {
    const char* name;
    Clip clip;
    QString size;
  };
  // When the text is known, its own length counts: "thirteen char" is 13 bytes although its two
  // forms add up to 26. A picture, a file or a clip without text uses byteSize. Units are decimal,
  // with kilobytes rounded to whole numbers, so 1,500 bytes show as "2 KB", but megabytes keep one
  // decimal.
  const Case cases[] = {
      {"a text stored in two forms", sized(clip("thirteen char"), 26), "13 bytes"},
      {"a text known by its start", longText, "1.5 MB"},
      {"a link in three forms", sized(clip("https://example.org", ClipKind::url), 57), "19 bytes"},
      {"a colour", sized(clip("#38C794", ClipKind::color), 14), "7 bytes"},
      {"a picture", sized(clip(std::nullopt, ClipKind::image), 1'500), "2 KB"},
      {"a file, counted on disk", sized(clip("/home/ada/report.pdf", ClipKind::file), 2'400'000), "2.4 MB"},
      {"no text at all", sized(clip(std::nullopt), 12), "12 bytes"},
  };
  for (const Case& c : cases) {
    const TabrelPreviewState state = TabrelPreviewState::make(&c.clip, false, QString(), Load::idle);
    // Size is expected as the second row, after Source, and this check guards the index below.
    ASSERT_GE(state.details.size(), 2u) << c.name;
    EXPECT_EQ(state.details[1], (TabrelPreviewDetail{"Size", c.size})) << c.name;
  }
}

TEST(TabrelPreviewStateTest, BadgesDetailsAndFooter) {
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  Clip card = withSource(masked(clip("4111111111115678")), "Notes");
  card.category = PrivacyCategory::creditCard;
  card.byteSize = 32;  // two forms of the same sixteen digits
  // The display text "x" has no bearing on the size, which comes from the sixteen digits of the
  // clip.
  const TabrelPreviewState hidden = TabrelPreviewState::make(&card, false, QString("x"), Load::idle);
  EXPECT_EQ(hidden.kindBadge, "TEXT");
  EXPECT_EQ(hidden.maskBadge, "Masked");
  EXPECT_EQ(hidden.maskSymbol, "lock.fill");
  // The Category row appears because the clip has a category; the plain link further down has only
  // the first two rows.
  EXPECT_EQ(hidden.details,
            (std::vector<TabrelPreviewDetail>{{"Source", "Notes"}, {"Size", "16 bytes"}, {"Category", "credit card"}}));
  EXPECT_EQ(hidden.footerHint, "Restores the masked value to your clipboard");

  const TabrelPreviewState revealed = TabrelPreviewState::make(&card, true, QString("x"), Load::idle);
  EXPECT_EQ(revealed.maskBadge, "Revealed");
  EXPECT_EQ(revealed.maskSymbol, "lock.open.fill");
  EXPECT_EQ(revealed.footerHint, "Restores this to your clipboard");

  Clip link = clip(std::nullopt, ClipKind::url);
  // There is no full text to measure, so byteSize decides and the size is "0 bytes", even though
  // the display text is not empty.
  link.byteSize = 0;
  const TabrelPreviewState plain = TabrelPreviewState::make(&link, false, QString("https://example.org"), Load::idle);
  EXPECT_EQ(plain.kindBadge, "LINK");
  EXPECT_TRUE(plain.monospaced);
  EXPECT_TRUE(plain.maskBadge.isEmpty());
  EXPECT_EQ(plain.details, (std::vector<TabrelPreviewDetail>{{"Source", "Unknown app"}, {"Size", "0 bytes"}}));
  // Puts the process-wide default back, so that later tests do not format with en_US.
  QLocale::setDefault(QLocale::c());
}

TEST(TabrelPreviewStateTest, LoadIdentityAndWhenAnImageIsWanted) {
  const Clip image = clip(std::nullopt, ClipKind::image);
  // The masked clip is made from the same image and keeps its uuid, as the identity check below
  // shows.
  const Clip hiddenImage = masked(image);
  const QString uuid = QString::fromStdString(image.uuid.text());
  EXPECT_EQ(previewLoadIdentity(nullptr, false), "none");
  EXPECT_EQ(previewLoadIdentity(&image, false), uuid + "-false");
  // The reveal flag is part of the identity, so revealing a clip gives it a new one although the
  // clip is the same.
  EXPECT_EQ(previewLoadIdentity(&hiddenImage, true), uuid + "-true");
  EXPECT_EQ(uuid, uuid.toUpper());

  // An image is wanted only for a clip of kind image that is either unmasked or revealed, so a
  // hidden picture does not ask for its data.
  EXPECT_TRUE(previewNeedsImage(&image, false));
  EXPECT_FALSE(previewNeedsImage(&hiddenImage, false));
  EXPECT_TRUE(previewNeedsImage(&hiddenImage, true));
  const Clip text = clip("x");
  EXPECT_FALSE(previewNeedsImage(&text, true));
  EXPECT_FALSE(previewNeedsImage(nullptr, true));
}

TEST(TabrelPreviewStateTest, KindSymbolsAndMonospacedKinds) {
  // Each row holds a kind, its symbol name and whether its text is set in a monospaced font, which
  // is true for links, files and code.
  const std::tuple<ClipKind, const char*, bool> kinds[] = {
      {ClipKind::text, "text.alignleft", false},
      {ClipKind::richText, "textformat", false},
      {ClipKind::url, "link", true},
      {ClipKind::image, "photo.fill", false},
      {ClipKind::file, "doc", true},
      {ClipKind::color, "paintpalette", false},
      {ClipKind::code, "chevron.left.forwardslash.chevron.right", true},
      {ClipKind::snippet, "text.badge.plus", false},
  };
  for (const auto& [kind, symbol, mono] : kinds) {
    EXPECT_EQ(entryKindSymbol(kind), symbol);
    // The symbol serves as the failure label, since ClipKind has no name to print here.
    EXPECT_EQ(isMonospacedKind(kind), mono) << symbol;
  }
}

}  // namespace
}  // namespace pellary::ui
