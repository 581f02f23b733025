#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <memory>
#include <utility>

#include "core/snippets/snippet_library.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// The application's one snippet library, as the settings views pass it on:
// the root view hands it to the snippet page, whose model keeps the library
// (not this object) for as long as it lives.
class PELLARY_UI_EXPORT SnippetLibraryHandle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application creates the snippet library.")

 public:
  explicit SnippetLibraryHandle(std::shared_ptr<StaticSnippetLibrary> library, QObject* parent = nullptr)
      : QObject(parent), library_(std::move(library)) {}

  const std::shared_ptr<StaticSnippetLibrary>& library() const { return library_; }

 private:
  const std::shared_ptr<StaticSnippetLibrary> library_;
};

}  // namespace pellary::ui
