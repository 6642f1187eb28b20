/*
 * Keeps the running host's documents and plug-in registry, and turns posted changes into core
 * messages. PostSpecialEvent and RequestDocumentChanged put entries in pending_; they wait there
 * until ProcessEvents takes them out in rounds and passes them to SendCoreMessage, which calls
 * message plug-ins first and listeners second. Separately, changeCount_ rises at once when a
 * change is posted, so a display can notice it before the message is delivered. The free functions
 * at the end reach whichever host the file-level pointer current names, and do nothing or give
 * nullptr without one.
 */
#include "host/scene/application.h"

#include <algorithm>

namespace host {
namespace {

Application* current = nullptr;

}  // namespace

// previous_ must read current before the body overwrites it. The registry receives this host while
// documents_ and the other members declared after it do not exist yet, so its constructor may keep
// the reference but not use them. current is set before NewDocument because attaching scene hooks
// can run plug-in code that looks for the host.
Application::Application() : previous_(current), plugins_(std::make_unique<PluginRegistry>(*this)) {
  current = this;
  activeDocument_ = NewDocument();
}

// Documents go before the registry: freeing a tag or scene hook still runs plug-in code, and a
// message plug-in's destructor may still print.
Application::~Application() {
  // Cleared first, so plug-in code that runs while the documents are destroyed gets nullptr and
  // not a dying document.
  activeDocument_ = nullptr;
  documents_.clear();
  listeners_.clear();
  plugins_.reset();
  if (current == this) current = previous_;
}

Application* Application::Current() {
  return current;
}

void Application::SetActiveDocument(Document* document) {
  for (const auto& d : documents_)
    if (d.get() == document) activeDocument_ = document;
  ++changeCount_;
}

Document* Application::NewDocument() {
  return AdoptDocument(std::make_unique<Document>());
}

Document* Application::AdoptDocument(std::unique_ptr<Document> document) {
  if (document == nullptr) return nullptr;
  documents_.push_back(std::move(document));
  Document* adopted = documents_.back().get();
  plugins_->AttachSceneHooks(*adopted);
  ++changeCount_;
  return adopted;
}

bool Application::CloseDocument(Document* document) {
  auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
  if (it == documents_.end()) return false;
  // Held here so the document outlives its place in the list: it is destroyed only after another
  // one is active, and plug-in code running at that moment finds a live active document.
  std::unique_ptr<Document> closing = std::move(*it);
  documents_.erase(it);
  ++changeCount_;
  // Closing the sole document makes a new one through AdoptDocument, so changeCount_ then rises by
  // 2.
  if (activeDocument_ == document) activeDocument_ = documents_.empty() ? NewDocument() : documents_.front().get();
  closing.reset();
  return true;
}

bool Application::SetActiveTool(Int32 id) {
  Document* doc = activeDocument_;
  if (doc == nullptr) return false;
  ++changeCount_;
  if (BasePlugin* previous = plugins_->Find(doc->GetActiveToolId(), PluginKind::kTool))
    previous->GetToolData()->FreeTool(doc, *previous->GetToolSettings());
  // Id 0 stands while InitTool runs and remains if it fails. Choosing the tool that is already
  // active also frees it and initialises it again.
  doc->SetActiveToolId(0);
  BasePlugin* next = plugins_->Find(id, PluginKind::kTool);
  if (next == nullptr || !next->GetToolData()->InitTool(doc, *next->GetToolSettings(), nullptr)) return false;
  doc->SetActiveToolId(id);
  return true;
}

bool Application::ExecuteCommand(Int32 id) {
  BasePlugin* command = plugins_->Find(id, PluginKind::kCommand);
  return command != nullptr && command->GetCommandData()->Execute(activeDocument_);
}

void Application::Print(std::string_view line) {
  console_.emplace_back(line);
}

void Application::PostSpecialEvent(Int32 id, UInt64 first, UInt64 second) {
  postedEvents_.push_back({id, first, second});
  pending_.push_back({id, first, second});
  ++changeCount_;
}

void Application::RequestDocumentChanged() {
  ++changeCount_;  // every request: a change after the pending message was posted is a change too
  if (documentChangedPending_) return;
  documentChangedPending_ = true;
  pending_.push_back({kMsgDocumentChanged, 0, 0, true});
}

Int32 Application::ProcessEvents() {
  Int32 delivered = 0;
  // The cap ends a chain of handlers that keep posting: if each delivery posts one more event, a
  // single event leads to 16 deliveries and leaves one pending.
  for (Int32 round = 0; round < kMaxEventRounds && !pending_.empty(); ++round) {
    // What the handlers post goes to pending_ again and makes the next round.
    std::vector<PendingEvent> batch = std::move(pending_);
    pending_.clear();
    for (const PendingEvent& event : batch) {
      // Cleared before delivery, so a request made by a handler queues a new message for the next
      // round; cleared afterwards, that request would be lost.
      if (event.documentChanged) documentChangedPending_ = false;
      DataContainer msg(event.id);
      msg.SetInt64(kCoreMessageFirst, static_cast<Int64>(event.first));
      msg.SetInt64(kCoreMessageSecond, static_cast<Int64>(event.second));
      SendCoreMessage(event.id, msg);
      ++delivered;
    }
  }
  return delivered;
}

void Application::SendCoreMessage(Int32 id, const DataContainer& msg) {
  for (BasePlugin* plugin : plugins_->GetPlugins(PluginKind::kMessage)) plugin->GetMessageData()->CoreMessage(id, msg);
  // A listener may remove itself or another one while it handles the message.
  const std::vector<CoreMessageListener*> listeners = listeners_;
  for (CoreMessageListener* listener : listeners) {
    // Looks in the live list before touching the pointer, since a listener removed by an earlier
    // one may already be destroyed. One added during the delivery is not in the copy and waits for
    // the next message.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    listener->CoreMessage(id, msg);
  }
}

void Application::AddCoreMessageListener(CoreMessageListener* listener) {
  if (listener == nullptr || std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
  listeners_.push_back(listener);
}

void Application::RemoveCoreMessageListener(CoreMessageListener* listener) {
  std::erase(listeners_, listener);
}

Document* GetActiveDocument() {
  return current != nullptr ? current->GetActiveDocument() : nullptr;
}

void Print(std::string_view line) {
  if (current != nullptr) current->Print(line);
}

void SpecialEventAdd(Int32 id, UInt64 first, UInt64 second) {
  if (current != nullptr) current->PostSpecialEvent(id, first, second);
}

void NotifyDocumentChanged() {
  if (current != nullptr) current->RequestDocumentChanged();
}

}  // namespace host
