/*
 * Routes node calls to an attached plug-in data object and supplies the defaults for nodes without
 * one. A data object that does not handle a message itself passes it on to DefaultMessage rather
 * than Message, which would call the data object again without end.
 */
#include "host/scene/node.h"

namespace host {

bool NodeData::Init(BaseNode*) {
  return true;
}
void NodeData::Free(BaseNode*) {}
bool NodeData::Message(BaseNode* node, Int32 type, void* data) {
  return node != nullptr ? node->DefaultMessage(type, data) : true;
}
bool NodeData::GetDEnabling(BaseNode*, const DescId&, const DataContainer*, Int32, const DataContainer*) {
  return true;
}

BaseNode::~BaseNode() {
  ReleaseNodeData();
}

// The earlier data object is released even when data is null, so passing null turns the node into
// one without plug-in behaviour and returns false. A new object whose Init fails stays attached
// until the caller detaches it or the node goes.
bool BaseNode::AttachNodeData(std::unique_ptr<NodeData> data) {
  ReleaseNodeData();
  if (data == nullptr) return false;
  nodeData_ = std::move(data);
  // Set before Init so that Get() already works inside it.
  nodeData_->node_ = this;
  return nodeData_->Init(this);
}

void BaseNode::ReleaseNodeData() {
  if (nodeData_ == nullptr) return;
  nodeData_->Free(this);
  nodeData_.reset();
}

bool BaseNode::Message(Int32 type, void* data) {
  if (nodeData_ != nullptr) return nodeData_->Message(this, type, data);
  return DefaultMessage(type, data);
}

// The host itself acts on no node message; every message is answered as handled.
bool BaseNode::DefaultMessage(Int32, void*) {
  return true;
}

bool BaseNode::IsParameterEnabled(Int32 id) {
  if (nodeData_ == nullptr) return true;
  DataContainer value;
  return nodeData_->GetDEnabling(this, DescId(id), &value, 0, nullptr);
}

}  // namespace host
