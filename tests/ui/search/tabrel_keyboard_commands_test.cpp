/*
 * Applies keyboard commands to a real TabrelSearchViewModel and checks both the returned outcome
 * and the state left in the model. An outcome is either handled inside the model, a choice that
 * carries clips, write mode and keepOpen back to the caller, a request to close, or not handled.
 * Steps within a test build on each other: a command acts on the selection, filter or query that
 * the step before it left behind.
 */
#include "ui/search/tabrel_keyboard_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;
using Command = TabrelKeyboardCommand;
using Kind = TabrelKeyboardCommand::Kind;
using Outcome = TabrelKeyboardOutcome;

// A clip without full text becomes an empty string instead of being skipped, so the list lengths
// still match.
std::vector<std::string> textsOf(const std::vector<Clip>& clips) {
  std::vector<std::string> texts;
  for (const Clip& c : clips) texts.push_back(c.fullText.value_or(""));
  return texts;
}

// Each test gets a new model over three text clips, A, B and C, of which B is masked. The model
// starts with A selected, which the tests use without selecting it themselves.
class TabrelKeyboardCommandsTest : public testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    clips = {clip("A", ClipKind::text, 10), masked(clip("B", ClipKind::text, 20)), clip("C", ClipKind::text, 30)};
    clips[0].previewText = "A";
    // This is the only source given to a clip here, and the title of the source deletion names it.
    clips[2].sourceBundleID = "org.example.notes";
    model = std::make_unique<TabrelSearchViewModel>(clips);
  }

  std::vector<std::string> selected() const { return textsOf(model->selectedClips()); }

  std::vector<Clip> clips;
  std::unique_ptr<TabrelSearchViewModel> model;
};

TEST_F(TabrelKeyboardCommandsTest, MovesChoosesAndFilters) {
  // The second argument extends the selection, so A stays selected and B joins it.
  Outcome outcome = applyKeyboardCommand(*model, Command::makeMove(TabrelSelectionMove::next, true));
  EXPECT_EQ(outcome.kind, Outcome::Kind::handled);
  EXPECT_EQ(selected(), (std::vector<std::string>{"A", "B"}));

  outcome = applyKeyboardCommand(*model, Command::makeChoose(ClipboardWriteMode::plainText, true));
  EXPECT_EQ(outcome.kind, Outcome::Kind::choose);
  EXPECT_EQ(outcome.mode, ClipboardWriteMode::plainText);
  EXPECT_TRUE(outcome.keepOpen);
  EXPECT_EQ(textsOf(outcome.clips), (std::vector<std::string>{"A", "B"}));

  // The index counts from zero, so 2 is the third clip. Choosing directly also replaces the
  // selection, here A and B, with that one clip.
  outcome = applyKeyboardCommand(*model, Command::makeChooseDirectly(2));
  EXPECT_EQ(outcome.kind, Outcome::Kind::choose);
  EXPECT_EQ(outcome.mode, ClipboardWriteMode::complete);
  EXPECT_FALSE(outcome.keepOpen);
  EXPECT_EQ(textsOf(outcome.clips), std::vector<std::string>{"C"});
  EXPECT_EQ(selected(), std::vector<std::string>{"C"});

  // With three clips, index 3 is one past the end: the command is used up, but nothing is chosen
  // and the selection stays.
  outcome = applyKeyboardCommand(*model, Command::makeChooseDirectly(3));
  EXPECT_EQ(outcome.kind, Outcome::Kind::handled);
  EXPECT_EQ(selected(), std::vector<std::string>{"C"});

  // Going backwards from the starting filter lands on code. The three clips are all of kind text,
  // so the list is now empty, which the next step relies on.
  outcome = applyKeyboardCommand(*model, Command::makeCycleFilter(true));
  EXPECT_EQ(outcome.kind, Outcome::Kind::handled);
  EXPECT_EQ(model->selectedFilter(), TabrelTypeFilter::code);

  // Nothing left to choose in an empty list.
  outcome = applyKeyboardCommand(*model, Command::makeChoose(ClipboardWriteMode::complete, false));
  EXPECT_EQ(outcome.kind, Outcome::Kind::handled);
}

TEST_F(TabrelKeyboardCommandsTest, PinRevealPreviewAndFocus) {
  // B is the masked clip, so there is something for the reveal command to uncover.
  model->select(clips[1].uuid, false);
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::togglePin)).kind, Outcome::Kind::handled);
  EXPECT_TRUE(model->primarySelection()->isPinned);
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::reveal)).kind, Outcome::Kind::handled);
  EXPECT_TRUE(model->isRevealed(clips[1].uuid));
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::togglePreview)).kind, Outcome::Kind::handled);
  EXPECT_FALSE(model->isPreviewVisible());
  // The request ID is a counter, so the test compares it with its earlier value and not with a
  // fixed number.
  const std::int64_t focus = model->focusRequestID();
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::focusSearch)).kind, Outcome::Kind::handled);
  EXPECT_EQ(model->focusRequestID(), focus + 1);
}

TEST_F(TabrelKeyboardCommandsTest, DeletionsAreStaged) {
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::deleteSelection)).kind, Outcome::Kind::handled);
  // This has to be fatal, because the next line dereferences the confirmation.
  ASSERT_TRUE(model->deletionConfirmation());
  EXPECT_EQ(model->deletionConfirmation()->title, QString::fromUtf8("Delete \u201CA\u201D?"));
  model->select(clips[2].uuid, false);
  // The second command replaces the confirmation still pending from the first. Neither removes
  // anything, so all three clips remain visible at the end.
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::deleteSource)).kind, Outcome::Kind::handled);
  EXPECT_EQ(model->deletionConfirmation()->title, "Delete all entries from org.example.notes?");
  EXPECT_EQ(model->visibleClips().size(), 3U);
}

TEST_F(TabrelKeyboardCommandsTest, EscapeClearsThenCloses) {
  model->setQuery("A");
  // Escape first uses up a non-empty query and keeps the panel open; only with the query empty
  // does the next press ask to close.
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::escape)).kind, Outcome::Kind::handled);
  EXPECT_EQ(model->query(), QString());
  EXPECT_EQ(applyKeyboardCommand(*model, Command::make(Kind::escape)).kind, Outcome::Kind::close);
}

TEST_F(TabrelKeyboardCommandsTest, CommandsWithoutAPanelOperationPassOn) {
  // These kinds are valid commands, but applying them to the model does nothing, and notHandled
  // tells the caller so.
  for (Kind kind : {Kind::openPreview, Kind::setTTL, Kind::commandPalette, Kind::edit}) {
    EXPECT_EQ(applyKeyboardCommand(*model, Command::make(kind)).kind, Outcome::Kind::notHandled)
        << static_cast<int>(kind);
  }
  EXPECT_EQ(selected(), std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace pellary::ui
