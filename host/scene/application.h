// The running host: its documents, the active document, the plug-in registry, core messages and
// the console. One Application is the current host while it lives; the free functions below reach
// it, as plug-ins do.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/types.h"
#include "host/scene/document.h"
#include "host/scene/plugins.h"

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
  // A new empty document with a node for every registered scene hook.
  Document* NewDocument();
  // Takes a document made elsewhere (a loaded file) and gives it its scene hook nodes; nullptr refused.
  Document* AdoptDocument(std::unique_ptr<Document> document);
  // Destroys a document of the application; the active document becomes the first one left (a new
  // empty one when none is left). False when the document is not the application's.
  bool CloseDocument(Document* document);
  const std::vector<std::unique_ptr<Document>>& GetDocuments() const { return documents_; }

  PluginRegistry& GetPlugins() { return *plugins_; }
  const PluginRegistry& GetPlugins() const { return *plugins_; }

  // Makes the tool plug-in id the active document's tool: FreeTool of the previous tool, then
  // InitTool of the new one with its settings. False when id is no registered tool or InitTool fails
  // (the document then has no tool, id 0).
  bool SetActiveTool(Int32 id);
  // Runs command plug-in id on the active document; false when there is none or Execute fails.
  bool ExecuteCommand(Int32 id);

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

  // "The document changed": one core message kMsgDocumentChanged at the next ProcessEvents, however
  // often it is requested before then.
  void RequestDocumentChanged();

  // Grows with every change the host is told of: a document-changed request, a special event, a
  // document made, adopted, closed or made active, a tool made active. A display may keep what it
  // drew while this (and what it reads of the document directly) stays the same.
  UInt64 GetChangeCount() const { return changeCount_; }

  // One step of the event loop: delivers the pending events in posting order as core messages, to
  // every message plug-in (registration order) and then to every listener (order of adding).
  // Events posted while delivering are delivered in the same call, up to kMaxEventRounds rounds of
  // posting; what is still pending then waits for the next call. Returns the events delivered.
  static constexpr Int32 kMaxEventRounds = 16;
  Int32 ProcessEvents();
  bool HasPendingEvents() const { return !pending_.empty(); }
  // Delivers one core message at once, as ProcessEvents does.
  void SendCoreMessage(Int32 id, const DataContainer& msg);

  // Listeners are not owned; one removed during a delivery gets no further message. Adding twice
  // has no effect.
  void AddCoreMessageListener(CoreMessageListener* listener);
  void RemoveCoreMessageListener(CoreMessageListener* listener);

  // The console: one entry per printed line, in order.
  void Print(std::string_view line);
  const std::vector<std::string>& GetConsole() const { return console_; }
  void ClearConsole() { console_.clear(); }

 private:
  struct PendingEvent {
    Int32 id = 0;
    UInt64 first = 0;
    UInt64 second = 0;
    bool documentChanged = false;  // from RequestDocumentChanged, not a special event
  };

  Application* previous_;
  std::unique_ptr<PluginRegistry> plugins_;  // outlives the documents: their nodes' data came from it
  std::vector<std::unique_ptr<Document>> documents_;
  Document* activeDocument_ = nullptr;
  std::vector<std::string> console_;
  std::vector<SpecialEvent> postedEvents_;
  std::vector<PendingEvent> pending_;
  bool documentChangedPending_ = false;  // a kMsgDocumentChanged waits in pending_
  UInt64 changeCount_ = 0;
  std::vector<CoreMessageListener*> listeners_;
};

// The current host's active document; nullptr without a host.
Document* GetActiveDocument();
// One line on the current host's console (dropped without a host).
void Print(std::string_view line);
// Posts a special event to the current host (dropped without a host).
void SpecialEventAdd(Int32 id, UInt64 first = 0, UInt64 second = 0);
// Tells the current host that the document changed (dropped without a host).
void NotifyDocumentChanged();

}  // namespace host
