// The search panel's window on an X server (inside scripts/with-desktop),
// driven by keys and the mouse as a person drives it: the row that is
// highlighted, the entry the preview shows and the entry a command acts on
// are the same; snippets follow the copies; a click selects in place and a
// double-click restores; "as plain text" writes the text markup shows, read
// back from the X clipboard.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/pasteboard_writer.h"
#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "core/clip/clipboard_writer.h"
#include "core/clip/type_identifiers.h"
#include "core/snippets/snippet_library.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "tests/ui/search/support/clips.h"
#include "ui/foundation/qml_import.h"
#include "ui/search/tabrel_search_view_adapter.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;
using ui::search_test::clip;

// Runs an X tool while this process keeps answering the X server: the
// clipboard it reads may be ours.
std::string runServing(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  // The state is polled through waitFor instead of blocking in waitForFinished: a blocked process
  // could not answer xclip's request for its own clipboard, and both would wait for each other.
  // After ten seconds the test is marked as failed and whatever output has come is still returned.
  EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(10)))
      << tool.toStdString();
  return process.readAllStandardOutput().toStdString();
}

// With "TARGETS" the answer is the list of types the clipboard's owner offers; with a type's name
// it is the content in that type.
std::string clipboardTarget(const QString& target) {
  return runServing("xclip", {"-selection", "clipboard", "-o", "-t", target});
}

// The full text wins over the preview text, and an entry with neither gives an empty string.
std::string textOf(const Clip& entry) {
  return entry.fullText.value_or(entry.previewText.value_or(""));
}

// Joins the real model, controller and clipboard writer, so a restore ends on the X clipboard and
// is read back by another process. `payloads` is what the store would answer with, and `restores`
// logs the outcome of each finished restore.
class TabrelSearchPanelChoiceTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    // xclip and xdotool talk to the X server, so the panel has to be on that server too; with
    // another platform plugin they would not see its window or clipboard.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ui::addPellaryQmlImportPath(engine);
    model = std::make_unique<ui::TabrelSearchViewModel>();
    pasteboard = std::make_shared<QtClipboardPasteboard>();
    auto writer = std::make_shared<TabrelClipboardWriter>(std::make_shared<DesktopPasteboardClient>(pasteboard),
                                                          &Date::now, TabrelClipboardWriter::OwnWriteCallback{});
    TabrelSearchPanelController::Environment environment;
    environment.engine = [&] { return &engine; };
    // A defaults file in the fixture's own folder keeps saved settings, such as the panel's frame,
    // from passing between tests or from the user's desktop.
    environment.defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    controller = std::make_unique<TabrelSearchPanelController>(model.get(), writer, environment);
    controller->setPayloadProvider([this](const Uuid& uuid) -> std::optional<ClipPayload> {
      // An entry that never went through known(), or was not put into `payloads` by hand, has no
      // payload here.
      const auto found = payloads.find(uuid);
      if (found != payloads.end()) return found->second;
      return std::nullopt;
    });
    QObject::connect(controller.get(), &TabrelSearchPanelController::restoreFinished,
                     [this](bool written) { restores.push_back(written); });
  }
  void TearDown() override {
    // The controller works on the model through a plain pointer, so it has to go first.
    controller.reset();
    model.reset();
  }

  // Entries whose payload is their text, newest first: `count` of them a
  // minute apart, with the given texts at the given rows.
  std::vector<Clip> history(int count, const std::map<int, std::string>& texts = {}, double newestAge = 60) {
    std::vector<Clip> entries;
    for (int row = 0; row < count; ++row) {
      // The age grows by 60 seconds a row. history(30, {{12, …}}, 120) makes row 0 two minutes old
      // and row 12, with its given text, 120 + 720 = 840 seconds old; the other rows are called
      // "entry 0", "entry 1" and so on.
      const auto text = texts.contains(row) ? texts.at(row) : "entry " + std::to_string(row);
      entries.push_back(known(clip(text, ClipKind::text, newestAge + 60.0 * row)));
    }
    return entries;
  }

  Clip known(Clip entry) {
    const std::string text = textOf(entry);
    // The payload is filed under the entry's uuid and holds a copy of the entry as it is now.
    // Changing a flag such as isPinned on the returned entry later leaves the payload, and so the
    // restored text, as it was.
    payloads[entry.uuid] = ClipPayload{
        entry, {ClipRepresentation{type_identifier::utf8PlainText, Bytes(text.begin(), text.end()), std::nullopt}}};
    return entry;
  }

  QQuickWindow* showPanel() {
    controller->show();
    QQuickWindow* window = controller->window();
    // Exposed is not enough: the window must also be active before keys are pressed, as the focus
    // in it depends on that.
    EXPECT_TRUE(waitFor([&] { return window->isExposed() && window->isActive(); }));
    return window;
  }

  // Looks the item up by its objectName and gives null when there is none; list() and the helpers
  // built on it use the result unchecked.
  QQuickItem* item(const char* name) const {
    return controller->window()->findChild<QQuickItem*>(QString::fromLatin1(name));
  }
  QQuickItem* list() const { return item("tabrelEntryList"); }
  ui::TabrelSearchViewAdapter* adapter() const {
    auto* view = qobject_cast<QQuickView*>(controller->window());
    return view->rootObject()->property("adapter").value<ui::TabrelSearchViewAdapter*>();
  }

  // The list's rows as drawn, in list order.
  std::vector<QQuickItem*> rows() const {
    std::vector<QQuickItem*> found;
    // A list view keeps items only for the rows in or near its viewport, so this can be fewer than
    // `count`. Its content item may have other children too, such as a highlight, and rows kept
    // but hidden; the name and the visibility sort these out.
    for (QQuickItem* child : list()->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (child->objectName().startsWith("tabrel-entry-") && child->isVisible()) found.push_back(child);
    }
    // The order of childItems() is not the list's order once rows have been made and reused by
    // scrolling; the position is.
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return found;
  }
  QQuickItem* row(const Clip& entry) const {
    // Null when the entry has no drawn row, for example because it is scrolled far away.
    for (QQuickItem* candidate : rows()) {
      if (candidate->property("uuid").toString().toStdString() == entry.uuid.text()) return candidate;
    }
    return nullptr;
  }
  // Whether the whole row lies inside the list's viewport.
  bool inView(QQuickItem* row) const {
    if (row == nullptr) return false;
    // A row's y counts from the top of the content: y 640 with contentY 600 is 40 below the
    // viewport's top. Half a pixel of tolerance absorbs rounding.
    const double top = row->y() - list()->property("contentY").toDouble();
    return top >= -0.5 && top + row->height() <= list()->height() + 0.5;
  }
  // The texts of the highlighted rows, and whether each is in view.
  std::vector<std::pair<std::string, bool>> highlighted() const {
    // Tests compare the whole list with a single pair. A second highlighted row, a highlight out
    // of view or none at all therefore each fail the comparison.
    std::vector<std::pair<std::string, bool>> found;
    for (QQuickItem* candidate : rows()) {
      if (candidate->property("isSelected").toBool()) {
        found.emplace_back(candidate->property("title").toString().toStdString(), inView(candidate));
      }
    }
    return found;
  }

  void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys are sent to the window within Qt; only click() goes through the X server.
    QTest::keyClick(controller->window(), static_cast<Qt::Key>(code), modifiers);
  }
  // Presses a key that restores, and waits for the restore to end; what the
  // clipboard then holds as text.
  std::optional<std::string> restoreWith(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The count is taken before the key is pressed, so that an earlier restore's result is not
    // taken for this one's. A restore that never ends and one that wrote nothing both give no
    // text, which equals none of the expected strings.
    const std::size_t before = restores.size();
    key(code, modifiers);
    if (!waitFor([&] { return restores.size() > before; })) return std::nullopt;
    if (!restores.back()) return std::nullopt;
    return clipboardTarget("UTF8_STRING");
  }
  // A real pointer click (or two) on the middle of the row, through the X server.
  void click(QQuickItem* row, int times) {
    // The centre goes from the row to the scene, which fills the window, and from there to the
    // screen. `--sync` lets the click wait until the pointer has arrived, and 60 ms between two
    // clicks is short enough for a double-click.
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    const QPoint screen = controller->window()->mapToGlobal(centre.toPoint());
    runServing("xdotool", {"mousemove", "--sync", QString::number(screen.x()), QString::number(screen.y()), "click",
                           "--repeat", QString::number(times), "--delay", "60", "1"});
  }

  pellary::testing::TemporaryDirectory folder{"pellary-search-panel-choice"};
  QQmlEngine engine;
  std::unique_ptr<ui::TabrelSearchViewModel> model;
  std::shared_ptr<QtClipboardPasteboard> pasteboard;
  std::unique_ptr<TabrelSearchPanelController> controller;
  // Read by the payload provider at each restore, so entries added after SetUp are found as well.
  std::map<Uuid, ClipPayload> payloads;
  // One element for each finished restore, in order; true when it wrote.
  std::vector<bool> restores;
};

TEST_F(TabrelSearchPanelChoiceTest, ReturnAfterReopeningRestoresTheNewestRowItShows) {
  // The newest of the thirty is two minutes old, which leaves room for the five-second-old copy
  // that arrives later to be the newest of all.
  std::vector<Clip> entries =
      history(30, {{12, "https://example.org/harbour"}, {20, "https://example.org/timetable"}}, 120);
  model->replaceRecentClips(entries);
  showPanel();
  // Only the two links contain "http". The newer one, row 12, comes first, so one Down reaches the
  // timetable of row 20.
  for (char letter : std::string("http")) QTest::keyClick(controller->window(), letter);
  ASSERT_TRUE(waitFor([&] { return list()->property("count").toInt() == 2; }));
  key(Qt::Key_Down);
  EXPECT_EQ(restoreWith(Qt::Key_Return), "https://example.org/timetable");
  // The restore has to have hidden the panel before it is shown again, or the next show would not
  // be a reopening.
  ASSERT_TRUE(waitFor([&] { return !controller->isVisible(); }));

  // Reopen, Escape clears the query, Escape hides; then a new copy arrives.
  showPanel();
  key(Qt::Key_Escape);
  // The full count shows that the first Escape only cleared the query; the panel is still there
  // for the second one to hide.
  ASSERT_TRUE(waitFor([&] { return list()->property("count").toInt() == 30; }));
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !controller->isVisible(); }));
  // The list changes while the panel is hidden. What was selected before is no longer the first
  // row, so opening has to choose anew instead of keeping the old choice.
  entries.insert(entries.begin(), known(clip("the newest copy", ClipKind::text, 5)));
  model->replaceRecentClips(entries);

  showPanel();
  ASSERT_TRUE(waitFor([&] { return list()->property("count").toInt() == 31; }));
  // The highlight and the scrolling settle after the show, hence the wait. The row, the preview
  // and the restored text are then each checked against the same entry.
  EXPECT_TRUE(waitFor([&] {
    return highlighted() == std::vector<std::pair<std::string, bool>>{{"the newest copy", true}};
  })) << "highlighted: "
      << (highlighted().empty() ? std::string("none") : highlighted().front().first);
  EXPECT_EQ(adapter()->previewText().toStdString(), "the newest copy");
  EXPECT_EQ(restoreWith(Qt::Key_Return), "the newest copy");
}

TEST_F(TabrelSearchPanelChoiceTest, AnUnpinnedEntryStaysHighlightedInViewWhereItMoves) {
  std::vector<Clip> entries = history(30);
  // Pinned, the oldest entry is the one highlighted on opening. Unpinned, its age puts it last, so
  // the highlight has to follow it and the list has to scroll to keep it in view.
  Clip pinned = entries.back();  // the oldest
  pinned.isPinned = true;
  entries.back() = pinned;
  model->replaceRecentClips(entries);
  showPanel();
  ASSERT_TRUE(waitFor([&] { return highlighted() == std::vector<std::pair<std::string, bool>>{{"entry 29", true}}; }));

  key(Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return !model->primarySelection()->isPinned; }));
  // The same highlight is expected as before the key, but now at the entry's new place, with the
  // preview and the restore still agreeing on it.
  EXPECT_TRUE(waitFor([&] { return highlighted() == std::vector<std::pair<std::string, bool>>{{"entry 29", true}}; }));
  EXPECT_EQ(adapter()->previewText().toStdString(), "entry 29");
  EXPECT_EQ(restoreWith(Qt::Key_Return), "entry 29");
}

TEST_F(TabrelSearchPanelChoiceTest, AClickSelectsInPlaceAndADoubleClickRestores) {
  model->replaceRecentClips(history(40));
  showPanel();
  ASSERT_TRUE(waitFor([&] { return list()->property("count").toInt() == 40; }));
  // Scrolled a way down, as a person scrolls with the wheel.
  list()->setProperty("contentY", 600.0);
  // A row near the top of the view, far from its middle.
  QQuickItem* target = nullptr;
  // The rows at the new position are made only after the scroll has been handled, so the search is
  // repeated until one turns up.
  ASSERT_TRUE(waitFor([&] {
    for (QQuickItem* candidate : rows()) {
      // With the content scrolled to 600, a y above 640 means at least 40 pixels below the
      // viewport's top: the first whole row past that line. A list that centred the chosen row
      // would visibly move it from there.
      if (inView(candidate) && candidate->y() > 600.0 + 40.0) {
        target = candidate;
        return true;
      }
    }
    return false;
  }));
  const std::string title = target->property("title").toString().toStdString();
  // Both positions are noted before the click, as nothing may have moved after it.
  const double contentY = list()->property("contentY").toDouble();
  const double rowY = target->y();
  click(target, 1);
  // The entries are all called "entry N" with different numbers, so the title is enough to tell
  // which one was selected.
  ASSERT_TRUE(waitFor([&] { return textOf(*model->primarySelection()) == title; })) << title;
  // The list's scrolling animation: none may start for a row in view.
  QObject* animation = nullptr;
  for (QObject* child : list()->children()) {
    // The animation is found by a part of its class name.
    if (QString::fromLatin1(child->metaObject()->className()).contains("NumberAnimation")) animation = child;
  }
  ASSERT_NE(animation, nullptr);
  EXPECT_FALSE(animation->property("running").toBool());
  // Lets any movement end first, so that contentY is compared at rest. The result of the wait is
  // not needed, since the next line decides.
  waitFor([&] { return !animation->property("running").toBool(); });
  EXPECT_EQ(list()->property("contentY").toDouble(), contentY);
  // The very same item must still show the entry: the row was neither rebuilt nor given to another
  // entry.
  EXPECT_EQ(row(*model->primarySelection()), target);
  EXPECT_EQ(target->y(), rowY);
  EXPECT_TRUE(restores.empty()) << "a click only selects";

  // The double-click goes to another row, the next one down, so the restored text cannot come from
  // what the single click selected.
  QQuickItem* next = nullptr;
  for (QQuickItem* candidate : rows()) {
    if (inView(candidate) && candidate->y() > rowY) {
      next = candidate;
      break;
    }
  }
  ASSERT_NE(next, nullptr);
  const std::string nextTitle = next->property("title").toString().toStdString();
  click(next, 2);
  ASSERT_TRUE(waitFor([&] { return !restores.empty(); }));
  EXPECT_TRUE(restores.back());
  EXPECT_EQ(clipboardTarget("UTF8_STRING"), nextTitle);
}

TEST_F(TabrelSearchPanelChoiceTest, CtrlCommaHidesThePanelForTheSettings) {
  QQuickWindow* window = showPanel();
  ASSERT_TRUE(window);
  int asked = 0;
  QObject::connect(controller.get(), &TabrelSearchPanelController::settingsRequested, [&] { ++asked; });
  key(Qt::Key_Comma, Qt::ControlModifier);
  // Waiting for exactly one also fails if the request came twice.
  EXPECT_TRUE(waitFor([&] { return asked == 1; }));
  EXPECT_TRUE(waitFor([&] { return !controller->isVisible(); }));
  EXPECT_TRUE(restores.empty()) << "nothing was restored";
}

TEST_F(TabrelSearchPanelChoiceTest, SnippetsFollowTheCopiesAndShowTheirTitles) {
  // 3 × 86400 seconds: even the newest copy is three days old, and the snippet must still come
  // after all three.
  model->replaceRecentClips(history(3, {}, 3 * 86400.0));
  bool refreshed = false;
  model->connectSnippetLibrary(std::make_shared<StaticSnippetLibrary>(
      std::vector<Snippet>{Snippet{Uuid::random(), "Greeting", "Hello there", std::nullopt, 0}},
      SnippetExpansionContext::withoutClipboard()));
  // Snippets arrive through a callback. Waiting for it makes the count below certain: three copies
  // and one snippet.
  model->refreshSnippets([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));
  showPanel();
  ASSERT_TRUE(waitFor([&] { return list()->property("count").toInt() == 4; }));

  std::vector<std::string> titles;
  for (QQuickItem* shown : rows()) titles.push_back(shown->property("title").toString().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"entry 0", "entry 1", "entry 2", "Greeting"}));
  // Snippets share the numbering of the copies, so the fourth row answers to Ctrl+4.
  EXPECT_EQ(rows().back()->property("commandKeycap").toString(), "Ctrl+4");
  // The first row is chosen on opening however old it is, and Ctrl+1 below names that same row.
  EXPECT_EQ(restoreWith(Qt::Key_Return), "entry 0");
  showPanel();
  EXPECT_EQ(restoreWith(Qt::Key_1, Qt::ControlModifier), "entry 0");
}

TEST_F(TabrelSearchPanelChoiceTest, AsPlainTextWritesTheTextMarkupShows) {
  struct Case {
    const char* name;
    const char* type;
    std::string markup;
  };
  const std::vector<Case> cases{
      {"HTML", type_identifier::html, "<html><body><p>Hello <b>world</b></p><script>x()</script></body></html>"},
      {"RTF", type_identifier::rtf, "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Hello \\b world\\b0\\par}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clip entry = clip(c.markup, ClipKind::richText, 30);
    // The payload holds the markup alone, with no plain text beside it, so "Hello world" has to be
    // worked out from it. The script's body, the font table and the final paragraph break must all
    // leave nothing behind.
    payloads[entry.uuid] =
        ClipPayload{entry, {ClipRepresentation{c.type, Bytes(c.markup.begin(), c.markup.end()), std::nullopt}}};
    model->replaceRecentClips({entry});
    showPanel();
    EXPECT_EQ(restoreWith(Qt::Key_Return, Qt::ControlModifier), "Hello world");
    // The formatted types must not be offered at all: a program that pastes could otherwise pick
    // them over the plain text.
    const std::string targets = clipboardTarget("TARGETS");
    EXPECT_EQ(targets.find("text/html"), std::string::npos) << targets;
    EXPECT_EQ(targets.find("text/rtf"), std::string::npos) << targets;
  }
}

TEST_F(TabrelSearchPanelChoiceTest, PictureOfThePanelOpenedOnTheNewestWithASnippet) {
  std::vector<Clip> entries =
      history(12, {{0, "Meeting notes: agenda for Thursday"}, {3, "https://example.org/harbour"}});
  entries[5].isPinned = true;
  model->replaceRecentClips(entries);
  bool refreshed = false;
  model->connectSnippetLibrary(std::make_shared<StaticSnippetLibrary>(
      std::vector<Snippet>{Snippet{Uuid::random(), "Signature", "Kind regards,\nAlex", std::nullopt, 0}},
      SnippetExpansionContext::withoutClipboard()));
  model->refreshSnippets([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));
  QQuickWindow* window = showPanel();
  // Twelve copies and the one snippet.
  ASSERT_TRUE(waitFor([&] { return list()->property("count").toInt() == 13; }));
  // The view scrolled to its end first: opening brings the top row back.
  list()->setProperty("contentY", 400.0);
  controller->hide();
  window = showPanel();
  // The first highlighted row must lie wholly in view, although the list was left scrolled down
  // before hiding.
  ASSERT_TRUE(waitFor([&] { return !highlighted().empty() && highlighted().front().second; }));
  QImage picture;
  ASSERT_TRUE(waitFor([&] {
    picture = window->grabWindow();
    return !picture.isNull();
  }));
  // QImage::save does not create folders, so the folder and its parents are made first.
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_opened_on_top_row.png"));

  // Scrolled to the end: the snippet row with its title.
  list()->setProperty("contentY", list()->property("contentHeight").toDouble() - list()->height());
  // The snippet's row is made only once the list has been scrolled to its end, where snippets
  // stand.
  ASSERT_TRUE(waitFor([&] { return !rows().empty() && rows().back()->property("title").toString() == "Signature"; }));
  ASSERT_TRUE(waitFor([&] {
    picture = window->grabWindow();
    return !picture.isNull();
  }));
  ASSERT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_snippet_row.png"));
}

}  // namespace
}  // namespace pellary::app
