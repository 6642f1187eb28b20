// The running host: its documents, the active document and the console. One Application is the
// current host while it lives; the free functions below reach it, as plug-ins do.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/types.h"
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

  // Special events (an ID and two parameters), queued in posting order; every posted event is also
  // kept in the log, so tests and front ends can see what was posted.
  struct SpecialEvent {
    Int32 id = 0;
    UInt64 first = 0;
    UInt64 second = 0;
    bool operator==(const SpecialEvent&) const = default;
  };
  void PostSpecialEvent(Int32 id, UInt64 first, UInt64 second);
  const std::vector<SpecialEvent>& GetPostedEvents() const { return postedEvents_; }
  void ClearPostedEvents() { postedEvents_.clear(); }

  // The console: one entry per printed line, in order.
  void Print(std::string_view line);
  const std::vector<std::string>& GetConsole() const { return console_; }
  void ClearConsole() { console_.clear(); }

 private:
  Application* previous_;
  std::vector<std::unique_ptr<Document>> documents_;
  Document* activeDocument_ = nullptr;
  std::vector<std::string> console_;
  std::vector<SpecialEvent> postedEvents_;
};

// The current host's active document; nullptr without a host.
Document* GetActiveDocument();
// One line on the current host's console (dropped without a host).
void Print(std::string_view line);
// Posts a special event to the current host (dropped without a host).
void SpecialEventAdd(Int32 id, UInt64 first = 0, UInt64 second = 0);

}  // namespace host
