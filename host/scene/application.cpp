#include "host/scene/application.h"

namespace host {
namespace {

Application* current = nullptr;

}  // namespace

Application::Application() : previous_(current) {
  current = this;
  activeDocument_ = NewDocument();
}

Application::~Application() {
  activeDocument_ = nullptr;
  documents_.clear();
  if (current == this) current = previous_;
}

Application* Application::Current() { return current; }

void Application::SetActiveDocument(Document* document) {
  for (const auto& d : documents_)
    if (d.get() == document) activeDocument_ = document;
}

Document* Application::NewDocument() {
  documents_.push_back(std::make_unique<Document>());
  return documents_.back().get();
}

void Application::Print(std::string_view line) { console_.emplace_back(line); }

void Application::PostSpecialEvent(Int32 id, UInt64 first, UInt64 second) {
  postedEvents_.push_back({id, first, second});
}

Document* GetActiveDocument() { return current != nullptr ? current->GetActiveDocument() : nullptr; }

void Print(std::string_view line) {
  if (current != nullptr) current->Print(line);
}

}  // namespace host

namespace host {

void SpecialEventAdd(Int32 id, UInt64 first, UInt64 second) {
  if (current != nullptr) current->PostSpecialEvent(id, first, second);
}

}  // namespace host
