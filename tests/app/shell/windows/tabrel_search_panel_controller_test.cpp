/*
 * Drives the search panel's controller with a real view model, but with a recording clipboard and
 * made-up screens and pointer, so no desktop state decides the results. A test chooses entries by
 * a call or a key; the controller asks the payload provider for their content, hands it to the
 * writer and reports the outcome through restoreFinished, which the fixture's restored() waits
 * for. What reached the clipboard is then compared with what the recording client kept, together
 * with the panel's visibility. Other tests cover keys pressed while a search is pending, the saved
 * frame, and the store's cache that is widened and released as the panel shows and hides. Since
 * showing and hiding change the selection's reveal state and the frame, the order of calls within
 * a test matters.
 */
#include "app/shell/windows/tabrel_search_panel_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/foundation/shell_diagnostics.h"
#include "core/automation/pellary_integration_error.h"
#include "core/clip/clipboard_writer.h"
#include "core/clip/type_identifiers.h"
#include "core/search/search_engine.h"
#include "core/search/search_model.h"
#include "core/snippets/snippet_expansion.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "tests/ui/search/support/clips.h"
#include "tests/ui/search/support/fake_clip_store.h"
#include "ui/search/clip_display_text.h"
#include "ui/search/tabrel_search_view_adapter.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::app {
namespace {

using testing::qt::waitFor;

// The clipboard as the writer sees it: what each write put there.
class RecordingPasteboardClient final : public ClipboardPasteboardClient {
 public:
  std::int64_t write(const std::vector<ClipRepresentation>& representations) override {
    // Throws before anything is recorded, so `writes` holds only the writes that succeeded.
    if (fails) throw ClipboardWriterError::pasteboardRejectedRepresentation(type_identifier::utf8PlainText);
    writes.push_back(representations);
    // A count that grows with each write: 1 for the first, 2 for the second.
    return static_cast<std::int64_t>(writes.size());
  }

  bool fails = false;
  std::vector<std::vector<ClipRepresentation>> writes;
};

// Answers every query at once with the entries it holds.
class ImmediateSearchEngine final : public SearchEngine {
 public:
  explicit ImmediateSearchEngine(std::vector<Clip> clips) : clips_(std::move(clips)) {}
  SearchResponse search(const SearchRequest&) override {
    SearchResponse response;
    // The request is ignored. All results have the same score, so the order of the entries given
    // is the ranking.
    for (const Clip& c : clips_) response.results.push_back(SearchResult{c, 1.0, {}});
    return response;
  }
  // search() has its answer before it returns, so there is nothing to cancel.
  void cancelCurrentSearch() override {}

 private:
  std::vector<Clip> clips_;
};

// Answers each query with the entries given for it, ranked as given; a query
// without an answer fails, as a search of an unreadable store does.
class KeyedSearchEngine final : public SearchEngine {
 public:
  explicit KeyedSearchEngine(std::map<std::string, std::vector<Clip>> answers) : answers_(std::move(answers)) {}
  SearchResponse search(const SearchRequest& request) override {
    // The whole query has to match: with an answer for "apple", a search for "app" fails.
    const auto found = answers_.find(request.query);
    if (found == answers_.end()) throw std::runtime_error("The store could not be read.");
    SearchResponse response;
    for (const Clip& c : found->second) response.results.push_back(SearchResult{c, 1.0, {}});
    return response;
  }
  void cancelCurrentSearch() override {}

 private:
  // Never changed after construction, so search() can read it from whatever thread it is called on
  // without a lock.
  const std::map<std::string, std::vector<Clip>> answers_;
};

// Puts one write into a single comparable line with the order kept: HTML and plain text give
// "public.html=<b>rich</b>|public.utf8-plain-text=rich". Each representation must have its data
// set.
std::string text(const std::vector<ClipRepresentation>& representations) {
  std::string joined;
  for (const ClipRepresentation& r : representations) {
    if (!joined.empty()) joined += "|";
    joined += r.uti + "=" + std::string(r.data->begin(), r.data->end());
  }
  return joined;
}

// Two representations, HTML first. The test compares the order too, which shows that a provider's
// payload is written as it came.
ClipPayload richPayload(const Clip& clip) {
  const std::string html = "<b>rich</b>";
  return ClipPayload{clip,
                     {ClipRepresentation{type_identifier::html, Bytes(html.begin(), html.end()), std::nullopt},
                      ClipRepresentation{type_identifier::utf8PlainText, Bytes{'r', 'i', 'c', 'h'}, std::nullopt}}};
}

// Members are public: the case tables reach them through the fixture.
class TabrelSearchPanelControllerTest : public pellary::testing::GuiApplicationTest {
 public:
  void SetUp() override {
    // Newest first, ten seconds apart: two plain texts, a masked one, and an image without any
    // text to fall back on.
    one = ui::search_test::clip("one", ClipKind::text, 10);
    two = ui::search_test::clip("two", ClipKind::text, 20);
    secret = ui::search_test::masked(ui::search_test::clip("hunter2", ClipKind::text, 30));
    empty = ui::search_test::clip(std::nullopt, ClipKind::image, 40);
    model = std::make_unique<ui::TabrelSearchViewModel>(std::vector<Clip>{one, two, secret, empty});
    client = std::make_shared<RecordingPasteboardClient>();
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    // makeController() reads the model, the client and the defaults, so these three have to exist
    // by now. The panel is shown already when a test begins.
    controller = makeController();
    controller->show();
  }

  std::unique_ptr<TabrelSearchPanelController> makeController() {
    TabrelSearchPanelController::Environment environment;
    environment.defaults = defaults;
    environment.diagnostics = diagnostics;
    // Screens and pointer are read through the fixture at each call, so a test can change them
    // after the controller has been made.
    environment.screens = [this] { return screens; };
    environment.pointer = [this] { return pointer; };
    environment.fallbackScreen = [] { return std::optional<std::size_t>(0); };
    auto writer = std::make_shared<TabrelClipboardWriter>(
        client, [] { return ui::search_test::referenceNow; }, TabrelClipboardWriter::OwnWriteCallback{});
    return std::make_unique<TabrelSearchPanelController>(model.get(), writer, environment);
  }

  void select(std::vector<Clip> clips) {
    // The first entry replaces the selection and the last one extends it. The vector must not be
    // empty, and entries between the two are not selected by a call of their own.
    model->select(clips.front().uuid, false);
    if (clips.size() > 1) model->select(clips.back().uuid, true);
  }

  // Runs the restore to its end; whether it wrote.
  bool restored(const std::function<void()>& start) {
    std::optional<bool> written;
    // Connected before `start` runs, so an outcome reported during the call is not missed.
    auto connection = QObject::connect(controller.get(), &TabrelSearchPanelController::restoreFinished,
                                       [&](bool result) { written = result; });
    start();
    EXPECT_TRUE(waitFor([&] { return written.has_value(); }));
    // The slot refers to the local `written` and must not be called after this function has ended.
    QObject::disconnect(connection);
    // Without any outcome the wait has already failed the test, and the answer is false, the same
    // as for a restore that wrote nothing.
    return written.value_or(false);
  }

  Clip one, two, secret, empty;
  std::unique_ptr<ui::TabrelSearchViewModel> model;
  std::shared_ptr<RecordingPasteboardClient> client;
  pellary::testing::TemporaryDirectory folder{"pellary-search-panel"};
  std::shared_ptr<DefaultsStore> defaults;
  std::ostringstream diagnosticsOutput;
  // Writes into the stream above, which is declared first and so outlives it.
  std::shared_ptr<ShellDiagnostics> diagnostics = std::make_shared<ShellDiagnostics>(diagnosticsOutput);
  // One screen whose usable height is 40 less than its full height.
  std::vector<SearchPanelScreen> screens{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  QPoint pointer{200, 200};
  // Declared last and so destroyed first, while the model and the other members it reads are still
  // there.
  std::unique_ptr<TabrelSearchPanelController> controller;
};

TEST_F(TabrelSearchPanelControllerTest, RestoreWritesAllChosenEntriesOrNothing) {
  using Provider = TabrelSearchPanelController::PayloadProvider;
  struct Case {
    std::string name;
    // Given the fixture, because the entries to restore are its members.
    std::function<std::vector<Clip>(TabrelSearchPanelControllerTest&)> entries;
    Provider provider;
    bool reveal = false;
    bool writeFails = false;
    bool keepOpen = false;
    std::optional<std::string> written;  // nothing: no write
  };
  // A provider that is there but knows nothing, unlike the empty `{}` in other cases, where no
  // provider is set at all. Both must lead to the entry's own text.
  const Provider none = [](const Uuid&) { return std::optional<ClipPayload>(); };
  const std::vector<Case> cases = {
      {"two texts, no provider: one plain-text item",
       [](auto& t) {
         // Several texts become one item, joined by a line break: "one\ntwo", not two
         // representations.
         return std::vector{t.one, t.two};
       },
       {},
       false,
       false,
       false,
       "public.utf8-plain-text=one\ntwo"},
      {"provider without an answer: the entry's text", [](auto& t) { return std::vector{t.one}; }, none, false, false,
       false, "public.utf8-plain-text=one"},
      {"the provider's payload as it is", [](auto& t) { return std::vector{t.one}; },
       [](const Uuid& uuid) {
         // The clip in this payload carries the uuid alone, with no text, so what gets written can
         // only come from the payload's representations.
         Clip c;
         c.uuid = uuid;
         return std::optional<ClipPayload>(richPayload(c));
       },
       false, false, false, "public.html=<b>rich</b>|public.utf8-plain-text=rich"},
      {"an entry without payload or text: nothing",
       [](auto& t) {
         // The first entry could be written on its own. The second has neither payload nor text,
         // and that stops the whole restore.
         return std::vector{t.one, t.empty};
       },
       none, false, false, false, std::nullopt},
      {"a failing provider: nothing", [](auto& t) { return std::vector{t.one}; },
       [](const Uuid&) -> std::optional<ClipPayload> { throw std::runtime_error("the store could not be read"); },
       false, false, false, std::nullopt},
      {"masked, not revealed: nothing",
       [](auto& t) {
         // Again the first entry is fine, but a masked one in the choice holds back all of it.
         return std::vector{t.one, t.secret};
       },
       {},
       false,
       false,
       false,
       std::nullopt},
      {"masked after reveal: written",
       [](auto& t) { return std::vector{t.secret}; },
       {},
       true,
       false,
       false,
       "public.utf8-plain-text=hunter2"},
      {"a failed write: nothing, the panel stays",
       [](auto& t) { return std::vector{t.one}; },
       {},
       false,
       true,
       false,
       std::nullopt},
      {"keep open: written, the panel stays",
       [](auto& t) { return std::vector{t.two}; },
       {},
       false,
       false,
       true,
       "public.utf8-plain-text=two"},
      {"no entries: nothing", [](auto&) { return std::vector<Clip>{}; }, {}, false, false, false, std::nullopt},
  };
  // The cases share one panel and one model. Each sets its provider and failure anew, and hiding
  // at the end takes back a reveal, so the masked entry does not stay revealed for later cases.
  for (const Case& c : cases) {
    client->writes.clear();
    client->fails = c.writeFails;
    controller->setPayloadProvider(c.provider);
    if (c.reveal) {
      // The reveal works on the selection, so the masked entry has to be selected first.
      select({secret});
      model->revealSelection();
    }
    controller->show();
    const std::vector<Clip> entries = c.entries(*this);
    const bool written = restored([&] { controller->restore(entries, ClipboardWriteMode::complete, c.keepOpen); });
    EXPECT_EQ(written, c.written.has_value()) << c.name;
    // A successful restore makes exactly one write however many entries were chosen, and hides the
    // panel unless it was asked to stay.
    if (c.written) {
      ASSERT_EQ(client->writes.size(), 1u) << c.name;
      EXPECT_EQ(text(client->writes[0]), *c.written) << c.name;
      EXPECT_EQ(controller->isVisible(), c.keepOpen) << c.name;
    } else {
      EXPECT_TRUE(client->writes.empty()) << c.name;
      // After a refusal the panel stays in every case, so the person can choose again.
      EXPECT_TRUE(controller->isVisible()) << c.name;
    }
    controller->hide();
  }
}

TEST_F(TabrelSearchPanelControllerTest, ARefusedRestoreSaysWhyAndOffersAWayOut) {
  struct Case {
    const char* name;
    // A function that makes the exception, so each case can have its own type while the provider
    // just rethrows it.
    std::function<std::exception_ptr()> failure;
    // Which of the two entries cannot be read. It varies so that a prompt that always named the
    // first or the last of them would be noticed.
    bool failsOnTheFirst;
    bool offersDeletion;
    std::optional<QString> alertSays;
    std::string diagnostic;
  };
  const std::vector<Case> cases{
      {"damaged in the store", [] { return std::make_exception_ptr(DatabaseClipStoreError::damagedContent()); }, false,
       true, std::nullopt, "damaged entry"},
      {"damaged, as the service says",
       [] {
         return std::make_exception_ptr(PellaryIntegrationError(PellaryIntegrationError::Code::damagedEntryContent));
       },
       true, true, std::nullopt, "damaged entry"},
      {"a snippet title too long",
       [] {
         return std::make_exception_ptr(
             SnippetValidationFailure({SnippetValidationIssue::titleTooLong(SnippetValidator::maximumTitleLength)}));
       },
       false, false, "title is longer than 120 characters", "snippet title too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The alert and the diagnostics of the case before are cleared, so what is checked below
    // belongs to this case alone.
    model->dismissDeletionError();
    diagnosticsOutput.str("");
    const Clip failing = c.failsOnTheFirst ? one : two;
    const Clip other = c.failsOnTheFirst ? two : one;
    controller->setPayloadProvider([&](const Uuid& uuid) -> std::optional<ClipPayload> {
      if (uuid == failing.uuid) std::rethrow_exception(c.failure());
      // The other entry has no payload but does have a text, so it could be written by itself; the
      // failing one must still prevent any write.
      return std::nullopt;
    });
    client->writes.clear();
    EXPECT_FALSE(restored([&] { controller->restore({one, two}, ClipboardWriteMode::complete, false); }));
    EXPECT_TRUE(client->writes.empty());
    EXPECT_EQ(model->deletionConfirmation().has_value(), c.offersDeletion);
    if (c.offersDeletion) {
      // The prompt's title is the same whichever entry failed: it does not quote the text "one" or
      // "two".
      EXPECT_EQ(model->deletionConfirmation()->title, "“Untitled entry” is damaged");
      // The prompt deletes the entry that failed, not the other restored with it.
      auto store = std::make_shared<ui::search_test::FakeClipStore>();
      // The store is connected only now, with both entries in it, so that confirming the prompt
      // shows which one it was about.
      store->add(ClipPayload{failing, {}});
      store->add(ClipPayload{other, {}});
      model->connectStore(store);
      model->confirmDeletion();
      EXPECT_TRUE(waitFor([&] { return !store->clip(failing.uuid); }));
      EXPECT_TRUE(store->clip(other.uuid));
    }
    // A refusal without a deletion prompt is told through the model's error message; the two are
    // alternatives in each case here.
    ASSERT_EQ(model->deletionErrorMessage().has_value(), c.alertSays.has_value());
    if (c.alertSays) {
      EXPECT_TRUE(model->deletionErrorMessage()->contains(*c.alertSays))
          << model->deletionErrorMessage()->toStdString();
      EXPECT_FALSE(model->deletionErrorMessage()->contains("restart"));
    }
    // The line is read from the stream only after a flush, as the diagnostics may still hold it
    // back.
    diagnostics->flush();
    const std::string line = diagnosticsOutput.str();
    EXPECT_NE(line.find(c.diagnostic), std::string::npos) << line;
    // One refusal gives one line, even though two entries were chosen.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.find("two"), std::string::npos) << "never the entry's content";
  }
}

TEST_F(TabrelSearchPanelControllerTest, AHugeEntryIsRestoredWholeAndByteExact) {
  std::string huge;
  // Grows line by line to at least 20 MiB. The numbers make each line different, so a lost or
  // repeated part shows, and the three characters take 2, 3 and 4 bytes in UTF-8, so a cut inside
  // one would show as well.
  for (int i = 0; huge.size() < 20 * 1024 * 1024; ++i)
    huge += "line " + std::to_string(i) + " \u00E9\u2014\U0001F600\n";
  const Clip entry = ui::search_test::clip(huge, ClipKind::text, 5);
  ASSERT_TRUE(restored([&] { controller->restore({entry}, ClipboardWriteMode::complete, false); }));
  ASSERT_EQ(client->writes.size(), 1u);
  // Other representations may be written beside it; only the plain text is compared.
  const auto plain = std::find_if(client->writes.front().begin(), client->writes.front().end(),
                                  [](const ClipRepresentation& r) { return r.uti == type_identifier::utf8PlainText; });
  ASSERT_NE(plain, client->writes.front().end());
  ASSERT_TRUE(plain->data);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 20 MiB.
  EXPECT_TRUE(*plain->data == Bytes(huge.begin(), huge.end()));
}

// An entry larger than search results carry, found by a search: its preview
// is the whole entry's, and restoring it writes the whole text, never the
// start the result carries.
TEST_F(TabrelSearchPanelControllerTest, AHugeEntryFoundBySearchPreviewsAndRestoresAsItsWholeText) {
  auto store = std::make_shared<DatabaseClipStore>(folder.path() / "tabrel.sqlite", folder.path() / "blobs",
                                                   Bytes(32, 0x11), Bytes(32, 0x33));
  // The word searched for stands in the first line, within the start that a result carries.
  std::string huge = "kumquat harvest notes\n";
  // At least three times the size up to which results carry a text, so the result cannot hold it
  // whole.
  for (int i = 0; huge.size() < 3 * listedTextHeadBytes; ++i) huge += "line " + std::to_string(i) + " \u00E9\u2014\n";
  Clip entry = ui::search_test::clip(huge, ClipKind::text, 5);
  entry.previewText = "kumquat harvest notes";
  const Bytes bytes(huge.begin(), huge.end());
  const Uuid uuid =
      store->save({entry, {ClipRepresentation{type_identifier::utf8PlainText, bytes, std::nullopt}}}).uuid;
  const Clip whole = store->clip(uuid)->clip;
  // Makes sure that the store itself keeps the whole text; a difference further down is then the
  // panel's or the preview's.
  ASSERT_EQ(whole.fullText, huge);

  // The fixture's controller refers to the model that is about to be replaced, so it is taken down
  // first.
  controller.reset();
  model = std::make_unique<ui::TabrelSearchViewModel>(std::vector<Clip>{});
  controller = makeController();
  // The provider holds a share of the store, which keeps it alive as long as the controller has
  // the provider.
  controller->setPayloadProvider([store](const Uuid& id) { return store->clip(id); });
  ui::TabrelSearchViewAdapter adapter(model.get());
  model->connectSearchEngine(std::make_shared<TabrelSearchEngine>(store, 1000, SearchCalendar{"UTC", "en_US"},
                                                                  [] { return ui::search_test::referenceNow; }));
  model->setQuery(QStringLiteral("kumquat"));
  ASSERT_TRUE(waitFor([&] { return model->entries().size() == 1; }));
  const Clip found = *model->entries()[0];
  ASSERT_EQ(found.uuid, uuid);
  // The test depends on this: had the result carried the whole text, the checks below would pass
  // without the store being asked.
  ASSERT_TRUE(found.wholeText && found.fullText && found.fullText->size() < listedTextHeadBytes)
      << "the result carries a start only";

  model->select(uuid, false);
  // The expected preview is made from the entry as the store has it, by the function for display
  // texts, not from the search's result.
  const QString preview = ui::clipDisplayText(whole, ui::ClipDisplayTextExtent::preview);
  // The end of each text is printed, as the beginnings are alike whether or not the text was cut.
  EXPECT_TRUE(waitFor([&] { return adapter.previewText() == preview; }))
      << adapter.previewText().right(60).toStdString() << " instead of " << preview.right(60).toStdString();

  // Both ways of writing have to fetch the whole text; `found` is still the shortened result.
  for (const ClipboardWriteMode mode : {ClipboardWriteMode::complete, ClipboardWriteMode::plainText}) {
    client->writes.clear();
    controller->show();
    ASSERT_TRUE(restored([&] { controller->choose(found, mode, false); }));
    ASSERT_EQ(client->writes.size(), 1u);
    const auto plain =
        std::find_if(client->writes.front().begin(), client->writes.front().end(),
                     [](const ClipRepresentation& r) { return r.uti == type_identifier::utf8PlainText; });
    ASSERT_NE(plain, client->writes.front().end());
    ASSERT_TRUE(plain->data);
    EXPECT_TRUE(*plain->data == bytes) << plain->data->size() << " bytes written of " << bytes.size();
  }
  // Without the store's answer, the start alone is never written for it.
  controller->setPayloadProvider([](const Uuid&) { return std::optional<ClipPayload>(); });
  client->writes.clear();
  controller->show();
  // For an ordinary entry an empty answer leads to its own text. This one knows that its text is
  // only a start, so the restore is refused.
  EXPECT_FALSE(restored([&] { controller->choose(found, ClipboardWriteMode::complete, false); }));
  EXPECT_TRUE(client->writes.empty());
}

TEST_F(TabrelSearchPanelControllerTest, AChoiceOnARowRestoresTheSelectionOnlyWhenTheRowIsPartOfIt) {
  select({one, two});
  // The row chosen is the second, but the first is selected with it, so both are written, in list
  // order.
  ASSERT_TRUE(restored([&] { controller->choose(two, ClipboardWriteMode::plainText, false); }));
  ASSERT_EQ(client->writes.size(), 1u);
  EXPECT_EQ(text(client->writes[0]), "public.utf8-plain-text=one\ntwo");

  controller->show();
  select({one, two});
  // The masked row is not part of the selection, so it is restored alone and refused for its mask.
  // The two selected entries must not be written in its place.
  ASSERT_TRUE(restored([&] { controller->choose(secret, ClipboardWriteMode::complete, false); }) == false);
  Clip other = ui::search_test::clip("three");
  ASSERT_TRUE(restored([&] { controller->choose(other, ClipboardWriteMode::complete, false); }));
  // One write for the selection and one for "three", which is not even in the model; the refused
  // choice added none.
  ASSERT_EQ(client->writes.size(), 2u);
  EXPECT_EQ(text(client->writes[1]), "public.utf8-plain-text=three");
}

TEST_F(TabrelSearchPanelControllerTest, KeysGoToTheModelFirstAndTheRestPassOn) {
  model->connectSearchEngine(std::make_shared<ImmediateSearchEngine>(std::vector<Clip>{one, two, secret}));
  model->replaceRecentClips({one, two, secret});
  // The list comes through the search engine, so the keys wait until all three entries are there.
  ASSERT_TRUE(waitFor([&] { return model->visibleClips().size() == 3; }));
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  struct Case {
    std::string name;
    QKeyCombination input;
    bool consumed;
    // Looks at the state after the key. The cases run in order on one model, each starting from
    // where the one before ended.
    std::function<bool(TabrelSearchPanelControllerTest&)> check;
  };
  // Joins the texts without a separator: "two" and "hunter2" selected give "twohunter2".
  auto selectedTexts = [](TabrelSearchPanelControllerTest& t) {
    std::string texts;
    for (const Clip& c : t.model->selectedClips()) texts += c.fullText.value_or("?");
    return texts;
  };
  const std::vector<Case> cases = {
      {"Down moves", none | Qt::Key_Down, true, [&](auto& t) { return selectedTexts(t) == "two"; }},
      {"Shift+Down extends", Qt::ShiftModifier | Qt::Key_Down, true,
       [&](auto& t) { return selectedTexts(t) == "twohunter2"; }},
      {"Ctrl+Up to the first", ctrl | Qt::Key_Up, true, [&](auto& t) { return selectedTexts(t) == "one"; }},
      {"Tab cycles the filter", none | Qt::Key_Tab, true,
       [](auto& t) { return t.model->selectedFilter() != ui::TabrelTypeFilter::all; }},
      {"Shift+Tab back", Qt::ShiftModifier | Qt::Key_Tab, true,
       [](auto& t) { return t.model->selectedFilter() == ui::TabrelTypeFilter::all; }},
      {"Ctrl+I hides the preview", ctrl | Qt::Key_I, true, [](auto& t) { return !t.model->isPreviewVisible(); }},
      {"Ctrl+F focuses the field", ctrl | Qt::Key_F, true, [](auto& t) { return t.model->focusRequestID() > 0; }},
      {"Space passes on to the field", none | Qt::Key_Space, false, [](auto&) { return true; }},
      {"Ctrl+K (command palette) passes on", ctrl | Qt::Key_K, false, [](auto&) { return true; }},
      {"Ctrl+T (lifetime) passes on", ctrl | Qt::Key_T, false, [](auto&) { return true; }},
      {"Ctrl+E (edit) passes on", ctrl | Qt::Key_E, false, [](auto&) { return true; }},
      {"a letter passes on", none | Qt::Key_A, false, [](auto&) { return true; }},
      {"Ctrl+9 beyond the list: consumed, nothing written", ctrl | Qt::Key_9, true,
       [](auto& t) { return t.client->writes.empty(); }},
  };
  // The start of the chain: from "one", Down goes to "two", Shift+Down adds the masked entry, and
  // Ctrl+Up returns to "one".
  model->select(one.uuid, false);
  for (const Case& c : cases) {
    // The return value tells whether the key was used up. False leaves it to the search field or
    // to the panel's own commands.
    EXPECT_EQ(controller->handleKeyCommand(c.input), c.consumed) << c.name;
    EXPECT_TRUE(c.check(*this)) << c.name;
  }

  // Escape clears a query first and keeps the panel, then hides it.
  model->setQuery("on");
  EXPECT_TRUE(controller->handleKeyCommand(none | Qt::Key_Escape));
  EXPECT_EQ(model->query(), "");
  EXPECT_TRUE(controller->isVisible());
  EXPECT_TRUE(controller->handleKeyCommand(none | Qt::Key_Escape));
  EXPECT_FALSE(controller->isVisible());

  // Return chooses the selection; Ctrl+2 the second entry; both hide the panel.
  controller->show();
  model->select(one.uuid, false);
  // The key itself is answered at once; the write it starts ends later, which is what restored()
  // waits for.
  ASSERT_TRUE(restored([&] { EXPECT_TRUE(controller->handleKeyCommand(none | Qt::Key_Return)); }));
  EXPECT_FALSE(controller->isVisible());
  // The first restore hid the panel, so it has to be shown again for the next key.
  controller->show();
  ASSERT_TRUE(restored([&] { EXPECT_TRUE(controller->handleKeyCommand(ctrl | Qt::Key_2)); }));
  ASSERT_EQ(client->writes.size(), 2u);
  EXPECT_EQ(text(client->writes[0]), "public.utf8-plain-text=one");
  EXPECT_EQ(text(client->writes[1]), "public.utf8-plain-text=two");

  // Ctrl+R reveals the masked entry, for this showing only.
  controller->show();
  model->select(secret.uuid, false);
  EXPECT_TRUE(controller->handleKeyCommand(ctrl | Qt::Key_R));
  EXPECT_TRUE(model->isRevealed(secret.uuid));
  controller->hide();
  // Hiding ends the reveal, so the next showing starts with the entry masked again.
  EXPECT_FALSE(model->isRevealed(secret.uuid));

  // While the deletion prompt is up, its keys are its own.
  controller->show();
  model->select(one.uuid, false);
  EXPECT_TRUE(controller->handleKeyCommand(none | Qt::Key_Delete));
  ASSERT_TRUE(model->deletionConfirmation().has_value());
  // Return and Escape are not consumed now, so they can reach the prompt. Taken by the panel,
  // Return would restore the entry and Escape would hide the panel.
  EXPECT_FALSE(controller->handleKeyCommand(none | Qt::Key_Return));
  EXPECT_FALSE(controller->handleKeyCommand(none | Qt::Key_Escape));
  EXPECT_TRUE(controller->isVisible());
}

TEST_F(TabrelSearchPanelControllerTest, OnASmallScreenThePanelAndItsMinimumFitTheScreen) {
  // 1280 × 800 at scale 2; a frame saved on a larger screen.
  screens = {{{0, 0, 640, 400}, {0, 0, 640, 400}}};
  // The saved frame is 780 × 520 on a screen of 640 × 400. Moving it cannot make it fit: it has to
  // be made smaller in both directions.
  defaults->set(searchPanelFrameKey, DefaultsValue::fromString("-70 40 780 520"));
  controller = makeController();
  controller->show();
  const QRect area = screens.front().availableGeometry;
  EXPECT_TRUE(area.contains(controller->frame())) << controller->frame().x() << "," << controller->frame().y() << " "
                                                  << controller->frame().width() << "x" << controller->frame().height();
  // The minimum size has to give way as well; a larger minimum would hold the window above the
  // size of the screen.
  EXPECT_LE(controller->minimumSize().width(), area.width());
  EXPECT_LE(controller->minimumSize().height(), area.height());
  // The frame kept for the next time fits too.
  controller->hide();
  // The frame is saved some time after the hide. A missing value is read as an empty string and
  // keeps the wait going until one that fits turns up.
  ASSERT_TRUE(waitFor([&] {
    const std::optional<QRect> saved = decodeSearchPanelFrame(defaults->string(searchPanelFrameKey).value_or(""));
    return saved && area.contains(*saved);
  }));

  // Placed afresh, without a saved frame, it fits as well.
  defaults->remove(searchPanelFrameKey);
  controller = makeController();
  controller->show();
  EXPECT_TRUE(area.contains(controller->frame()));
}

TEST_F(TabrelSearchPanelControllerTest, KeysPressedBeforeTheSearchAnswersActOnItsResults) {
  using ui::search_test::clip;
  // The ages put these two ahead of all the apples in the recent list, so a key that acted before
  // the search's answer would write something else. Two Downs in the recent list would end on
  // "apple three", and Ctrl+2 would be "cherry".
  const Clip banana = clip("banana", ClipKind::text, 5);
  const Clip cherry = clip("cherry", ClipKind::text, 6);
  const Clip apple1 = clip("apple one", ClipKind::text, 300);
  const Clip apple2 = clip("apple two", ClipKind::text, 200);
  const Clip apple3 = clip("apple three", ClipKind::text, 100);
  const std::vector<Clip> recent{banana, cherry, apple3, apple2, apple1};
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  struct Case {
    const char* name;
    const char* query;
    std::vector<QKeyCombination> keys;  // pressed at once after the query is typed
    std::optional<std::string> written;
  };
  const std::vector<Case> cases{
      // Ranked by the engine: the third match is the oldest.
      {"Down Down Return", "apple", {none | Qt::Key_Down, none | Qt::Key_Down, none | Qt::Key_Return}, "apple one"},
      {"Ctrl+2", "apple", {ctrl | Qt::Key_2}, "apple two"},
      {"Tab to the text filter, then Return", "apple", {none | Qt::Key_Tab, none | Qt::Key_Return}, "apple three"},
      // A search that fails leaves the list: the keys act on what it shows.
      {"a failed search", "unreadable", {none | Qt::Key_Down, none | Qt::Key_Return}, "cherry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = std::make_unique<ui::TabrelSearchViewModel>(recent);
    // The client is replaced before makeController(), which passes it to the new writer, so the
    // writes of each case are counted from zero.
    client = std::make_shared<RecordingPasteboardClient>();
    controller = makeController();
    model->connectSearchEngine(std::make_shared<KeyedSearchEngine>(
        std::map<std::string, std::vector<Clip>>{{"apple", {apple3, apple2, apple1}}}));
    controller->show();
    model->setQuery(QString::fromUtf8(c.query));
    // Without a pending search the case would show nothing about waiting.
    ASSERT_TRUE(model->isSearchPending());
    const bool written = restored([&] {
      // Each key counts as consumed at once, although it takes effect only when the search has
      // ended.
      for (const QKeyCombination& key : c.keys) EXPECT_TRUE(controller->handleKeyCommand(key));
    });
    ASSERT_EQ(written, c.written.has_value());
    ASSERT_EQ(client->writes.size(), 1u);
    EXPECT_EQ(text(client->writes[0]), "public.utf8-plain-text=" + *c.written);
    EXPECT_FALSE(controller->isVisible());
  }

  // Escape does not wait: the query is cleared at once.
  model->setQuery(QStringLiteral("apple"));
  controller->show();
  // The model, client and controller are those of the last case, whose engine has an answer for
  // "apple" alone.
  ASSERT_TRUE(model->isSearchPending());
  EXPECT_TRUE(controller->handleKeyCommand(none | Qt::Key_Escape));
  EXPECT_EQ(model->query(), "");

  // Keys still waiting when the panel hides were for that panel: dropped.
  // A Return once the search has answered is the only write after them.
  model->setQuery(QStringLiteral("apple"));
  EXPECT_TRUE(controller->handleKeyCommand(none | Qt::Key_Return));
  controller->hide();
  // By now a key that had wrongly been kept would have had its results to act on.
  ASSERT_TRUE(waitFor([&] { return !model->isSearchPending(); }));
  controller->show();
  ASSERT_TRUE(restored([&] { EXPECT_TRUE(controller->handleKeyCommand(none | Qt::Key_Return)); }));
  // One write from the last case and one from the Return just above; the Return pressed before the
  // hide added none.
  EXPECT_EQ(client->writes.size(), 2u);
}

TEST_F(TabrelSearchPanelControllerTest, TheHistorysCacheWidensWhileShownAndIsGivenBackOffTheGuiThread) {
  // The callbacks run off the GUI thread while the test reads their order on it, so `order` is
  // touched only under this lock.
  std::mutex calls;
  std::vector<std::string> order;
  std::atomic<bool> onGuiThread{false};
  const std::thread::id gui = std::this_thread::get_id();
  // Makes a callback that records its name, and notes if it was ever called on the GUI thread.
  // `what` is copied, as it is a parameter that ends with this call; the rest refers to the test's
  // locals.
  auto note = [&](const char* what) {
    return [&, what] {
      if (std::this_thread::get_id() == gui) onGuiThread = true;
      std::lock_guard lock(calls);
      order.emplace_back(what);
    };
  };
  // Returns a copy, so the caller can compare it without holding the lock.
  auto seen = [&] {
    std::lock_guard lock(calls);
    return order;
  };
  controller->setStoreCache({.widen = note("widen"), .release = note("release")});
  std::vector<std::vector<std::string>> seenAtEachRelease;
  const QMetaObject::Connection released =
      QObject::connect(controller.get(), &TabrelSearchPanelController::memoryReleased, [&] {
        EXPECT_EQ(std::this_thread::get_id(), gui);
        // Takes what had run when the signal came: "release" must already be there, which shows
        // that the signal follows the work and does not just announce it.
        seenAtEachRelease.push_back(seen());
      });
  // The panel was shown in SetUp, before the callbacks were set, so no "widen" comes before the
  // first "release".
  ASSERT_TRUE(controller->isVisible());
  controller->hide();
  ASSERT_TRUE(waitFor([&] { return seenAtEachRelease.size() == 1; }));
  EXPECT_EQ(seenAtEachRelease.front(), std::vector<std::string>{"release"});
  controller->show();
  controller->show();  // already shown: nothing more
  ASSERT_TRUE(waitFor([&] { return seen().size() == 2; }));
  // The first toggle hides and the second shows, which adds one "release" and one "widen".
  controller->toggle();
  controller->toggle();
  ASSERT_TRUE(waitFor([&] { return seen().size() == 4; }));
  // Though run on another thread, the calls keep the order of the shows and hides. The other way
  // round, a shown panel could end up with its cache released.
  EXPECT_EQ(seen(), (std::vector<std::string>{"release", "widen", "release", "widen"}));
  EXPECT_FALSE(onGuiThread);
  QObject::disconnect(released);
  // The callbacks refer to locals of this test, while the controller lives on until the fixture is
  // destroyed, so they are taken away before the locals end.
  controller->setStoreCache({});
}

TEST_F(TabrelSearchPanelControllerTest, TheFirstShowPlacesTheFrameAndLaterLaunchesRestoreIt) {
  // Centred across the screen: (1920 − 780) / 2 = 570. Down the screen it sits above the middle,
  // which would be (1040 − 520) / 2 = 260.
  EXPECT_EQ(controller->frame(), QRect(570, 229, 780, 520));
  EXPECT_FALSE(controller->hasRestoredFrame());
  // The frame is kept without the panel having been hidden; it is written as x, y, width and
  // height with spaces between.
  ASSERT_TRUE(waitFor([&] { return defaults->string(searchPanelFrameKey).has_value(); }));
  EXPECT_EQ(*defaults->string(searchPanelFrameKey), "570 229 780 520");

  // Saved elsewhere (the user moved it): the next launch restores it, wherever the pointer is.
  controller.reset();
  defaults->set(searchPanelFrameKey, DefaultsValue::fromString("100 50 800 600"));
  controller = makeController();
  // Set after the controller was made and before it is shown; the pointer is looked up through the
  // fixture.
  pointer = {1900, 1000};
  controller->show();
  EXPECT_TRUE(controller->hasRestoredFrame());
  EXPECT_EQ(controller->frame(), QRect(100, 50, 800, 600));

  // A frame on a screen that is gone is ignored.
  controller.reset();
  // The only screen ends at x 1920, so nothing of a frame that starts at 5000 would be seen.
  defaults->set(searchPanelFrameKey, DefaultsValue::fromString("5000 50 800 600"));
  controller = makeController();
  controller->show();
  EXPECT_FALSE(controller->hasRestoredFrame());
  // The same place as at first, although the pointer is now near another corner: it is still on
  // the same screen.
  EXPECT_EQ(controller->frame(), QRect(570, 229, 780, 520));
}

}  // namespace
}  // namespace pellary::app
