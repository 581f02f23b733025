// The tray window's views offscreen, found by objectName: the empty window,
// the rows, a failed start, the previews and the update window.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>
#include <QtTest/QTest>
#include <memory>
#include <mutex>
#include <vector>

#include "app/shell/tray/pellary_updater.h"
#include "app/shell/tray/tray_menu_model.h"
#include "core/clip/type_identifiers.h"
#include "tests/app/shell/support/item_named.h"
#include "tests/support/gui_application_test.h"
#include "ui/foundation/qml_import.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;

using testing::itemNamed;

// Walks the item tree depth first, so a parent comes before its children and siblings keep the
// order of childItems(). The tests index the result (rows[0], keycaps[2]) and so depend on that
// order. The root itself counts as a match, and it must not be null because it is dereferenced at
// once.
std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
  std::vector<QQuickItem*> found;
  if (root->objectName() == name) found.push_back(root);
  for (QQuickItem* child : root->childItems()) {
    // Each recursive call returns its own vector, which is appended here, so one subtree's matches
    // stay together ahead of the next sibling's.
    for (QQuickItem* item : itemsNamed(child, name)) found.push_back(item);
  }
  return found;
}

// Visible itself and through all its parents.
bool shown(QQuickItem* item) {
  // QQuickItem::isVisible() reports the effective state, false as soon as a parent is hidden, so
  // one call covers the whole chain. A null item counts as not shown, which means
  // EXPECT_FALSE(shown(...)) holds for an item that was not found as well as for a hidden one.
  return item && item->isVisible();
}

// A store that holds at most one payload and answers only the lookup by uuid. Everything else
// returns an empty result or does nothing, so a preview can get its content only through
// clip(const Uuid&).
class OneClipStore final : public ClipStore {
 public:
  // Public so that a test can swap the content between two loads of the same clip, as the preview
  // test does to go from a good picture to undecodable bytes.
  std::optional<ClipPayload> payload;
  Clip save(const ClipPayload& p) override { return p.clip; }
  std::optional<ClipPayload> clip(const Uuid& uuid) override {
    // The uuid has to match the stored clip's. A request for another clip gets nullopt, just as an
    // empty store would give.
    if (payload && payload->clip.uuid == uuid) return payload;
    return std::nullopt;
  }
  std::optional<ClipPayload> clip(const std::string&) override { return std::nullopt; }
  void update(const Clip&) override {}
  void deleteClip(const Uuid&, bool) override {}
  std::vector<Uuid> deleteAll(const std::string&, bool) override { return {}; }
  std::vector<Clip> recent(std::int64_t) override { return {}; }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { return {}; }
  std::vector<RetentionRule> retentionRules() override { return {}; }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override {}
};

// Builds a clip whose uuid, texts and times all follow from n, so a test can recognise an entry by
// its title. The number is padded to two digits to complete the last uuid group: 7 ends in 07 and
// 25 in 25. Keep n between 0 and 99, because 100 would make the group 13 digits long and the parse
// result is dereferenced unchecked.
Clip makeClip(int n, ClipKind kind, bool masked = false) {
  Clip clip;
  clip.uuid = *Uuid::parse("00000000-0000-4000-8000-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n));
  clip.kind = kind;
  clip.isMasked = masked;
  clip.fullText = "Meeting notes " + std::to_string(n);
  clip.previewText = clip.fullText;
  // A larger n lies further in the past, so a list built with ascending n runs from newest to
  // oldest.
  clip.createdAt = Date::now() - 60.0 * n;
  clip.modifiedAt = clip.createdAt;
  // 2048 bytes is what the preview test later expects to read as "2 KB".
  clip.byteSize = 2'048;
  return clip;
}

// Encodes an 80 by 40 picture in memory, so the preview test has real PNG data without needing a
// file on disk.
Bytes pngBytes() {
  QImage image(80, 40, QImage::Format_RGB32);
  // A QImage made from a size starts with uninitialised pixels, so it is filled before it is
  // encoded.
  image.fill(Qt::darkCyan);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

// Holds a real model and QML engine with a controlled background queue. The model is ready after
// SetUp, so a test sets its clips, problem or runtime first and then calls open(), which leaves
// the window to TearDown.
class TrayMenuWindowTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    TrayMenuModel::Dependencies dependencies;
    // Background work is queued instead of run. A preview therefore stays in its loading state
    // until the test calls runBackground(), which makes that state observable without depending on
    // timing.
    dependencies.runInBackground = [this](std::function<void()> task) { background.push_back(std::move(task)); };
    model = std::make_unique<TrayMenuModel>(std::move(dependencies));
    engine = std::make_unique<QQmlEngine>();
    ui::addPellaryQmlImportPath(*engine);
    // The engine takes ownership of the provider, hence the bare new. The provider is given the
    // model's own image store, so pictures the model puts there can be requested from QML by URL.
    engine->addImageProvider(QLatin1String(TrayMenuModel::imageProviderName),
                             new MenuPreviewImageProvider(model->imageStore()));
  }
  void TearDown() override {
    // The window goes before the engine, since its QML objects and bindings live in that engine. A
    // test that did not call open() leaves the pointer null, and deleting null does nothing.
    delete window;
    engine.reset();
  }

  // Creates the tray window, shows it and waits until it is exposed, so that later focus and
  // picture checks work on a window that is really on screen. Returns null when the QML fails to
  // load, which callers catch with ASSERT_TRUE(open()).
  QQuickWindow* open() {
    QQmlComponent component(engine.get(), QUrl("qrc:/qt/qml/Pellary/Foundation/TrayMenuWindow.qml"));
    // The model is passed as an initial property, so the bindings see it on their first evaluation
    // instead of starting with an empty menuModel.
    QObject* object =
        component.createWithInitialProperties({{"menuModel", QVariant::fromValue<QObject*>(model.get())}});
    window = qobject_cast<QQuickWindow*>(object);
    EXPECT_TRUE(window) << component.errorString().toStdString();
    if (!window) return nullptr;
    window->show();
    EXPECT_TRUE(waitFor([&] { return window->isExposed(); }));
    return window;
  }
  // Needs a successful open() first, because it goes through the window pointer.
  QQuickItem* item(const char* name) { return itemNamed(window->contentItem(), name); }
  // The preview is a separate window and not an item below contentItem(), so it is looked up
  // through the QObject tree instead of with itemNamed.
  QQuickWindow* previewWindow() { return window->findChild<QQuickWindow*>("menuPreviewWindow"); }
  // Runs what has been queued so far. The queue is swapped out first, so a task that queues
  // another one does not change the vector being walked; the new task waits for the next call.
  void runBackground() {
    std::vector<std::function<void()>> tasks;
    tasks.swap(background);
    for (auto& task : tasks) task();
  }

  std::vector<std::function<void()>> background;
  // Declared before the engine and so destroyed after it, which keeps the model alive for as long
  // as QML may refer to it.
  std::unique_ptr<TrayMenuModel> model;
  std::unique_ptr<QQmlEngine> engine;
  QQuickWindow* window = nullptr;
};

TEST_F(TrayMenuWindowTest, WithoutEntriesShowsTheSearchButtonTheEmptyTextAndTheFooter) {
  ASSERT_TRUE(open());
  EXPECT_EQ(window->width(), 360);
  EXPECT_TRUE(shown(item("menuSearchButton")));
  EXPECT_EQ(item("menuSearchButton")->height(), 48);
  EXPECT_TRUE(shown(item("menuEmptyText")));
  EXPECT_EQ(item("menuEmptyText")->property("text").toString(), "No clipboard entries yet");
  EXPECT_FALSE(shown(item("menuRecentHeader")));
  EXPECT_FALSE(shown(item("menuList")));
  EXPECT_FALSE(shown(item("menuProblem")));
  for (const char* name : {"menuCheckForUpdates", "menuSettings", "menuShowWelcome", "menuQuit"}) {
    QQuickItem* button = item(name);
    ASSERT_TRUE(shown(button)) << name;
    // The button's box is mapped to scene coordinates because its own y is relative to its parent.
    // Comparing the bottom edge with the window height shows that the footer is not cut off.
    EXPECT_LE(button->mapRectToScene(button->boundingRect()).bottom(), window->height()) << name;
  }
  EXPECT_EQ(item("menuCheckForUpdates")->property("title").toString(), "Check for Updates…");
  EXPECT_EQ(item("menuQuit")->property("title").toString(), "Quit Pellary");
  // The fixed hotkey, in Linux key names.
  const std::vector<QQuickItem*> keycaps = itemsNamed(item("menuShortcutHint"), "keycap");
  // The size is asserted before the keycaps are indexed, and their order is the order in which the
  // hint shows the keys.
  ASSERT_EQ(keycaps.size(), 3u);
  EXPECT_EQ(keycaps[0]->property("text").toString(), "Shift");
  EXPECT_EQ(keycaps[1]->property("text").toString(), "Alt");
  EXPECT_EQ(keycaps[2]->property("text").toString(), "Space");
}

// The windows name the type they bind to: an object that is no tray view
// model is refused as it is handed over (the property stays empty and the
// component says so), not met later as undefined members.
TEST_F(TrayMenuWindowTest, TheWindowsTakeOnlyATrayViewModel) {
  QObject other;
  for (const char* file : {"TrayMenuWindow.qml", "TrayPreviewWindow.qml"}) {
    // Both windows are tried with a plain QObject and with the real model, so the refusal is
    // checked next to a case that must be accepted.
    for (QObject* given : {&other, static_cast<QObject*>(model.get())}) {
      const bool fits = given != &other;
      QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Pellary/Foundation/") + file));
      ASSERT_TRUE(component.isReady()) << file << component.errorString().toStdString();
      // A refused initial property does not stop creation: the object still comes back, with the
      // problem noted in the component's error string. Each object is destroyed at the end of its
      // round, before the component that made it.
      const std::unique_ptr<QObject> made(
          component.createWithInitialProperties({{"menuModel", QVariant::fromValue<QObject*>(given)}}));
      ASSERT_TRUE(made) << file << component.errorString().toStdString();
      EXPECT_EQ(made->property("menuModel").value<QObject*>(), fits ? given : nullptr) << file;
      // The message must be there exactly when the object does not fit, so this also fails if the
      // real model is refused.
      EXPECT_EQ(component.errorString().contains("Could not set initial property menuModel"), !fits)
          << file << component.errorString().toStdString();
    }
  }
}

TEST_F(TrayMenuWindowTest, RowsAndAFailedStartAreShown) {
  // One text, one image and one masked clip, so each row can be told apart by its state: rows[0]
  // is enabled, rows[2] is not, and only rows[1] is an image.
  model->setRecentClips({makeClip(1, ClipKind::text), makeClip(2, ClipKind::image), makeClip(3, ClipKind::text, true)});
  model->setRuntimeProblem(true, "The default keyring is locked.");
  ASSERT_TRUE(open());
  EXPECT_TRUE(shown(item("menuRecentHeader")));
  EXPECT_EQ(item("menuList")->height(), 141);
  // The row items may appear after the window is exposed, so their number is awaited before they
  // are collected and indexed.
  ASSERT_TRUE(waitFor([&] { return itemsNamed(item("menuList"), "menuRow").size() == 3; }));
  const std::vector<QQuickItem*> rows = itemsNamed(item("menuList"), "menuRow");
  EXPECT_TRUE(rows[0]->isEnabled());
  EXPECT_FALSE(rows[2]->isEnabled());  // masked
  EXPECT_EQ(itemNamed(rows[0], "menuRowSource")->property("text").toString(), "Unknown app");
  // Opacity is read instead of visibility: with no pointer on either row, the text row's eye is
  // transparent while the image row's is opaque.
  EXPECT_EQ(itemNamed(rows[0], "menuRowEye")->opacity(), 0);
  EXPECT_EQ(itemNamed(rows[1], "menuRowEye")->opacity(), 1);
  EXPECT_TRUE(shown(item("menuProblem")));
  EXPECT_EQ(item("menuProblemTitle")->property("text").toString(), "Pellary is not recording");
  EXPECT_EQ(item("menuProblemMessage")->property("text").toString(), "The default keyring is locked.");
  int retries = 0;
  QObject::connect(model.get(), &TrayMenuModel::tryAgainRequested, [&retries] { ++retries; });
  // Emits the button's clicked signal directly, without needing a pointer position. The handlers
  // run within the call, so the counter can be checked on the next line.
  QMetaObject::invokeMethod(item("menuTryAgainButton"), "clicked");
  EXPECT_EQ(retries, 1);
}

// On a screen that holds less than the whole window (1080 pixels at scale
// 2 hold 540), the list gets shorter: the actions stay on screen and the
// keyboard brings every row into view.
TEST_F(TrayMenuWindowTest, OnAShortScreenTheListShrinksAndScrollsWithTheKeyboard) {
  std::vector<Clip> clips;
  for (int n = 1; n <= 25; ++n) clips.push_back(makeClip(n, ClipKind::text));
  model->setRecentClips(clips);
  ASSERT_TRUE(open());
  const int whole = window->height();
  // The test means something only if the full window is taller than the room it is about to get;
  // otherwise nothing would have to shrink.
  ASSERT_GT(whole, 540);
  // Sets the available height by hand, so the result does not depend on the screen the test runs
  // on.
  window->setProperty("screenRoom", 540);
  ASSERT_TRUE(waitFor([&] { return window->height() == 540; })) << window->height();
  QQuickItem* list = item("menuList");
  // listHeight(25) is the height the model gives for 25 entries, so a smaller value shows that the
  // list gave up the space and not the buttons around it.
  ASSERT_TRUE(waitFor([&] { return list->height() < TrayMenuModel::listHeight(25); })) << list->height();
  for (const char* name : {"menuSearchButton", "menuCheckForUpdates", "menuSettings", "menuShowWelcome", "menuQuit"}) {
    QQuickItem* button = item(name);
    ASSERT_TRUE(shown(button)) << name;
    const QRectF box = button->mapRectToScene(button->boundingRect());
    EXPECT_GE(box.top(), 0) << name;
    EXPECT_LE(box.bottom(), window->height()) << name;
  }
  EXPECT_GE(list->height(), 51);

  // The keyboard walks down to the last entry, which scrolls into view.
  window->requestActivate();
  // Activation is asynchronous. Keys sent before the search button has focus would start the walk
  // from somewhere else.
  ASSERT_TRUE(waitFor([&] { return window->activeFocusItem() == item("menuSearchButton"); }));
  // The first Down moves from the search button to entry 1, so the twenty-fifth lands on entry 25.
  // None of these clips is masked, so no step skips a row.
  for (int n = 1; n <= 25; ++n) QTest::keyClick(window, Qt::Key_Down);
  QQuickItem* focus = window->activeFocusItem();
  ASSERT_TRUE(focus);
  ASSERT_EQ(focus->property("modelData").toMap().value("title").toString(), "Meeting notes 25");
  // Mapping into the list's coordinates takes its scroll position into account: a top of at least
  // 0 and a bottom within its height mean that the whole row is in view.
  const QRectF row = focus->mapRectToItem(list, focus->boundingRect());
  EXPECT_GE(row.top(), 0);
  EXPECT_LE(row.bottom(), list->height());
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  EXPECT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/tray_window_short_screen.png"));
}

// One keyboard walk: the keys to press from the search button, and the outcome expected after the
// last of them.
struct TrayKeyCase {
  const char* name;
  std::vector<Qt::Key> keys;
  // What the last key asks of the model.
  const char* signal;
  // The number given to makeClip for the entry that should have focus before the last key, or 0
  // when the walk ends on something other than an entry.
  int chosenEntry = 0;
};

// Adds the parameter to the tray fixture, so the walks reuse its open(), item() and teardown.
class TrayMenuKeyboardTest : public TrayMenuWindowTest, public ::testing::WithParamInterface<TrayKeyCase> {};

// Each case starts on the search button, and the last key acts on whatever has focus by then. For
// DownToSettings the four Downs go to entry 1, entry 3, Check for Updates and Settings, and Return
// then asks for the settings. Entry 2 is masked and takes no step.
TEST_P(TrayMenuKeyboardTest, ArrowsWalkTheWindowAndReturnActs) {
  model->setRecentClips({makeClip(1, ClipKind::text), makeClip(2, ClipKind::text, true), makeClip(3, ClipKind::text)});
  ASSERT_TRUE(open());
  ASSERT_TRUE(waitFor([&] { return itemsNamed(item("menuList"), "menuRow").size() == 3; }));
  window->requestActivate();
  ASSERT_TRUE(waitFor([&] { return window->activeFocusItem() == item("menuSearchButton"); }))
      << "the window opens with the keyboard on its search button";
  // Holds the name of the request the model made, in the same spelling as the case's signal.
  // "entryChosen" is this test's own word for a dismissal with no other request before it.
  QString asked;
  QObject::connect(model.get(), &TrayMenuModel::searchRequested, [&] { asked = "searchRequested"; });
  QObject::connect(model.get(), &TrayMenuModel::settingsRequested, [&] { asked = "settingsRequested"; });
  QObject::connect(model.get(), &TrayMenuModel::welcomeRequested, [&] { asked = "welcomeRequested"; });
  QObject::connect(model.get(), &TrayMenuModel::quitRequested, [&] { asked = "quitRequested"; });
  QObject::connect(model.get(), &TrayMenuModel::checkForUpdatesRequested, [&] { asked = "checkForUpdatesRequested"; });
  // Without a runtime a chosen entry only dismisses the window: the row the
  // keys reached is read before the last key.
  QObject::connect(model.get(), &TrayMenuModel::dismissRequested, [&] {
    // A request that was already recorded is kept, so a dismissal that follows it does not
    // overwrite the name.
    if (asked.isEmpty()) asked = "entryChosen";
  });
  const std::vector<Qt::Key>& keys = GetParam().keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // True just before the last key of a case that chooses an entry. The focused row is checked
    // here because that key dismisses the window.
    if (i + 1 == keys.size() && GetParam().chosenEntry != 0) {
      QQuickItem* focus = window->activeFocusItem();
      ASSERT_TRUE(focus);
      EXPECT_EQ(focus->objectName(), "menuRow");
      EXPECT_EQ(focus->property("modelData").toMap().value("title").toString().toStdString(),
                "Meeting notes " + std::to_string(GetParam().chosenEntry));
    }
    QTest::keyClick(window, keys[i]);
    // Lets queued work, such as a focus change, finish before the next key is sent.
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(waitFor([&] { return asked == GetParam().signal; })) << asked.toStdString();
  // Reads as an implication: if the settings were asked for, the window must still be visible. The
  // other cases pass whatever its state.
  EXPECT_TRUE(window->isVisible() || asked != "settingsRequested");
}

// The window's stops: search, entry 1, entry 3 (the masked entry 2 cannot be
// chosen), Check for Updates, Settings, Show Welcome, Quit.
INSTANTIATE_TEST_SUITE_P(
    Keys, TrayMenuKeyboardTest,
    ::testing::Values(TrayKeyCase{"ReturnOnSearch", {Qt::Key_Return}, "searchRequested"},
                      TrayKeyCase{"DownToFirstEntry", {Qt::Key_Down, Qt::Key_Return}, "entryChosen", 1},
                      TrayKeyCase{
                          "DownPastTheMaskedEntry", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "entryChosen", 3},
                      TrayKeyCase{"DownToSettings",
                                  {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return},
                                  "settingsRequested"},
                      TrayKeyCase{"UpFromSearchWrapsToQuit", {Qt::Key_Up, Qt::Key_Enter}, "quitRequested"},
                      TrayKeyCase{"TabThenSpace", {Qt::Key_Tab, Qt::Key_Space}, "entryChosen", 1}),
    [](const ::testing::TestParamInfo<TrayKeyCase>& test) { return std::string(test.param.name); });

// Drives one preview window through text, loading, picture, unavailable and closed. Hovering is
// reported to the model directly, so no real pointer has to move.
TEST_F(TrayMenuWindowTest, RestingOnRowsOpensTheirPreviews) {
  const Clip text = makeClip(1, ClipKind::text);
  const Clip image = makeClip(2, ClipKind::image);
  auto store = std::make_shared<OneClipStore>();
  // Only the image clip is in the store. The text preview further down appears without it and
  // without any background task being run.
  store->payload = ClipPayload{image, {{std::string(type_identifier::png), pngBytes(), std::nullopt}}};
  model->setRecentClips({text, image});
  model->setRuntime(TrayRuntime{store, nullptr});
  ASSERT_TRUE(open());
  // The preview window exists from the start, hidden, and the same pointer is used for each
  // preview that follows.
  QQuickWindow* preview = previewWindow();
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->isVisible());

  model->hoverChanged(QString::fromStdString(text.uuid.text()), true);
  ASSERT_TRUE(waitFor([&] { return preview->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return itemNamed(preview->contentItem(), "textPreview") != nullptr; }));
  EXPECT_EQ(preview->width(), 360);
  EXPECT_EQ(preview->height(), 240);
  EXPECT_EQ(itemNamed(preview->contentItem(), "textPreviewText")->property("text").toString(), "Meeting notes 1");
  // The preview opens beside the tray window, with its left edge at or beyond the tray window's
  // right edge.
  EXPECT_GE(preview->x(), window->x() + window->width());

  model->hoverChanged(QString::fromStdString(image.uuid.text()), true);
  EXPECT_FALSE(preview->isVisible());  // the old preview closes at once
  // The load sits in the fixture's queue at this point, so the loading view stays up until
  // runBackground().
  ASSERT_TRUE(waitFor([&] { return itemNamed(preview->contentItem(), "previewLoading") != nullptr; }));
  EXPECT_TRUE(preview->isVisible());
  runBackground();
  ASSERT_TRUE(waitFor([&] { return itemNamed(preview->contentItem(), "imagePreview") != nullptr; }));
  EXPECT_EQ(preview->width(), 320);
  EXPECT_EQ(preview->height(), 300);
  QQuickItem* picture = itemNamed(preview->contentItem(), "previewImage");
  // The picture item can exist before its image is loaded, so its status is awaited separately.
  ASSERT_TRUE(waitFor([&] { return picture->property("status").toInt() == 1; }));  // Image.Ready
  EXPECT_EQ(itemNamed(preview->contentItem(), "previewSource")->property("text").toString(), "Unknown app");
  EXPECT_EQ(itemNamed(preview->contentItem(), "previewSize")->property("text").toString(), "2 KB");

  // Bytes that do not decode.
  store->payload = ClipPayload{image, {{std::string(type_identifier::png), Bytes{1, 2, 3}, std::nullopt}}};
  // Asks for the same clip again while it is still hovered, so the changed payload is read without
  // leaving the row.
  model->loadMenuPreview(image);
  runBackground();
  ASSERT_TRUE(waitFor([&] { return itemNamed(preview->contentItem(), "previewUnavailable") != nullptr; }));

  // Leaving closes it after the grace; hiding the window closes it at once.
  model->hoverChanged(QString::fromStdString(image.uuid.text()), false);
  ASSERT_TRUE(waitFor([&] { return !preview->isVisible(); }));

  model->hoverChanged(QString::fromStdString(text.uuid.text()), true);
  ASSERT_TRUE(waitFor([&] { return preview->isVisible(); }));
  // As the tray hides it: the window, then the model told.
  window->hide();
  // The next check does not wait, so closing the preview here must not go through the grace that
  // applies when the pointer leaves a row.
  model->windowDisappeared();
  EXPECT_FALSE(preview->isVisible()) << "the preview outlived the window";
  window->show();
  model->windowWillAppear();
  EXPECT_FALSE(preview->isVisible()) << "a reopened window starts without a preview";
}

TEST_F(TrayMenuWindowTest, TheUpdateWindowSaysWhoUpdatesPellary) {
  QQmlComponent component(engine.get(), QUrl("qrc:/qt/qml/Pellary/Foundation/UpdateWindow.qml"));
  // This test does not call open(), so the window belongs to this pointer and the fixture's own
  // stays null.
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"version", QStringLiteral("0.1.0")}, {"hasSoftwareUpdater", false}}));
  auto* update = qobject_cast<QQuickWindow*>(object.get());
  ASSERT_TRUE(update) << component.errorString().toStdString();
  update->show();
  ASSERT_TRUE(waitFor([&] { return update->isExposed(); }));
  EXPECT_EQ(update->title(), "Check for Updates");
  EXPECT_EQ(itemNamed(update->contentItem(), "updateMessage")->property("text").toString(),
            "Pellary is updated by your system's package manager. This is version 0.1.0.");
  EXPECT_FALSE(itemNamed(update->contentItem(), "openSoftwareUpdaterButton")->isVisible());
  // Changed on the live window: the button must follow the property through its binding, not just
  // read it at creation.
  update->setProperty("hasSoftwareUpdater", true);
  EXPECT_TRUE(itemNamed(update->contentItem(), "openSoftwareUpdaterButton")->isVisible());
  QMetaObject::invokeMethod(itemNamed(update->contentItem(), "updateOkButton"), "clicked");
  EXPECT_FALSE(update->isVisible());
}

TEST_F(TrayMenuWindowTest, CheckForUpdatesOpensTheWindowAndTheSoftwareUpdaterOnlyWhenAsked) {
  std::vector<SoftwareUpdater> launched;
  PellaryUpdater::Dependencies dependencies;
  dependencies.version = QStringLiteral("0.1.0");
  // A fixed answer, so the test does not depend on which software updater is installed on the
  // machine.
  dependencies.findSoftwareUpdater = [] {
    return std::optional<SoftwareUpdater>(SoftwareUpdater{"org.gnome.Software", "/usr/share/applications/x.desktop"});
  };
  // Records the request instead of starting a program, and returns true to report a successful
  // launch.
  dependencies.launch = [&launched](const SoftwareUpdater& updater) {
    launched.push_back(updater);
    return true;
  };
  // The component is local, but the window it creates outlives it. The engine must outlive the
  // window, which holds here because the fixture keeps it until TearDown.
  dependencies.makeWindow = [this]() -> QQuickWindow* {
    QQmlComponent component(engine.get(), QUrl("qrc:/qt/qml/Pellary/Foundation/UpdateWindow.qml"));
    return qobject_cast<QQuickWindow*>(component.create());
  };
  PellaryUpdater updater(std::move(dependencies));
  updater.checkForUpdates();
  QQuickWindow* update = updater.window();
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->isVisible());
  EXPECT_EQ(update->property("version").toString(), "0.1.0");
  EXPECT_TRUE(update->property("hasSoftwareUpdater").toBool());
  // Finding an updater must only offer it. Nothing is launched until the window's signal is
  // emitted below.
  EXPECT_TRUE(launched.empty());
  QMetaObject::invokeMethod(update, "openSoftwareUpdaterRequested");
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].id, "org.gnome.Software");
  EXPECT_FALSE(update->isVisible());
  // The test deletes this window itself, while the engine is still alive; TearDown deletes only
  // the fixture's own window.
  delete update;
}

}  // namespace
}  // namespace pellary::app
