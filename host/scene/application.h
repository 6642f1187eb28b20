// The running host: its documents, the active document and the console. One Application is the
// current host while it lives; the free functions below reach it, as plug-ins do.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/scene/document.h"

namespace host {

class Application {
 public:
  // Becomes the current host; the previous one is current again once this one is destroyed.
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  virtual ~Application();

  static Application* Current();

  // The application starts with one empty document, which is active.
  Document* GetActiveDocument() const { return activeDocument_; }
  void SetActiveDocument(Document* document);
  Document* NewDocument();
  const std::vector<std::unique_ptr<Document>>& GetDocuments() const { return documents_; }

  // The console: one entry per printed line, in order.
  void Print(std::string_view line);
  const std::vector<std::string>& GetConsole() const { return console_; }
  void ClearConsole() { console_.clear(); }

 private:
  Application* previous_;
  std::vector<std::unique_ptr<Document>> documents_;
  Document* activeDocument_ = nullptr;
  std::vector<std::string> console_;
};

// The current host's active document; nullptr without a host.
Document* GetActiveDocument();
// One line on the current host's console (dropped without a host).
void Print(std::string_view line);

}  // namespace host
