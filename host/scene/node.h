// Nodes of a document (objects and tags), the plug-in data objects that give plug-in nodes their
// behaviour, and the records that node messages carry.
#pragma once

#include <memory>
#include <string>

#include "host/core/datacontainer.h"
#include "host/core/types.h"

namespace host {

class BaseNode;
class Document;

// Node message types.
inline constexpr Int32 kMsgDescriptionCommand = 18;
inline constexpr Int32 kMsgDocumentChanged = 604;  // also the core message id of "document changed"
inline constexpr Int32 kMsgDocumentInfo = 1001078;
inline constexpr Int32 kMsgCustomIcon = 1001090;

// Sub-types of kMsgDocumentInfo.
inline constexpr Int32 kDocumentInfoTagInserted = 1011;
inline constexpr Int32 kDocumentInfoUndo = 1013;
inline constexpr Int32 kDocumentInfoRedo = 1014;

// A description ID: up to three levels; level 0 is the parameter id.
struct DescId {
  Int32 levels[3] = {0, 0, 0};
  Int32 depth = 0;

  DescId() = default;
  explicit DescId(Int32 id) : levels{id, 0, 0}, depth(1) {}
  Int32 operator[](int level) const { return level >= 0 && level < depth ? levels[level] : 0; }
};

// Data of kMsgDocumentInfo: the sub-type comes first.
struct DocumentInfoData {
  Int32 type = 0;
  Document* document = nullptr;
  BaseNode* node = nullptr;  // the node the message is about, if any
};

// A cut-out of a bitmap that the host shows as an icon.
class Image;
struct IconData {
  const Image* bitmap = nullptr;
  Int32 x = 0;
  Int32 y = 0;
  Int32 width = 0;
  Int32 height = 0;
};

// Data of kMsgCustomIcon.
struct CustomIconData {
  IconData* icon = nullptr;
  Bool filled = false;
};

// Data of kMsgDescriptionCommand: the button that was pressed.
struct DescriptionCommandData {
  DescId id;
};

// Behaviour of a plug-in node. The host creates one per node through the plug-in's allocator,
// calls Init once the node exists and Free before the node goes. Every hook has the host's default.
class NodeData {
 public:
  NodeData() = default;
  NodeData(const NodeData&) = delete;
  NodeData& operator=(const NodeData&) = delete;
  virtual ~NodeData() = default;

  virtual bool Init(BaseNode* node);
  virtual void Free(BaseNode* node);
  virtual bool Message(BaseNode* node, Int32 type, void* data);
  // Whether a parameter is shown enabled in the attribute panel.
  virtual bool GetDEnabling(BaseNode* node, const DescId& id, const DataContainer* value, Int32 flags,
                            const DataContainer* itemDescription);

  // The node this data object belongs to; nullptr before it is attached.
  BaseNode* Get() const { return node_; }

 private:
  friend class BaseNode;
  BaseNode* node_ = nullptr;
};

// Shared base of objects and tags: a type, a data container of parameters and, for plug-in nodes,
// the plug-in's data object.
class BaseNode {
 public:
  BaseNode(const BaseNode&) = delete;
  BaseNode& operator=(const BaseNode&) = delete;
  virtual ~BaseNode();

  Int32 GetType() const { return type_; }
  virtual bool IsInstanceOf(Int32 type) const { return type_ == type; }

  const std::string& GetName() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  DataContainer& GetDataInstance() { return data_; }
  const DataContainer& GetDataInstance() const { return data_; }

  // The plug-in data object (index 0); nullptr for built-in nodes.
  NodeData* GetNodeData(Int32 index = 0) const { return index == 0 ? nodeData_.get() : nullptr; }
  // Attaches a plug-in data object, calls its Init and reports Init's result.
  bool AttachNodeData(std::unique_ptr<NodeData> data);

  // Sends a node message: to the plug-in data object when there is one, else the host's default.
  bool Message(Int32 type, void* data = nullptr);
  // The host's own handling of a node message (what a plug-in's Message passes on to).
  bool DefaultMessage(Int32 type, void* data);

  // Parameter reads through the host (the parameters are the data container's entries).
  Bool GetParameterBool(Int32 id, Bool def = false) const { return data_.GetBool(id, def); }
  Int32 GetParameterInt32(Int32 id, Int32 def = 0) const { return data_.GetInt32(id, def); }
  Float GetParameterFloat(Int32 id, Float def = 0.0) const { return data_.GetFloat(id, def); }
  // Whether the attribute panel shows the parameter enabled (asks the plug-in data object).
  bool IsParameterEnabled(Int32 id);

  virtual Document* GetDocument() const = 0;

 protected:
  explicit BaseNode(Int32 type) : type_(type) {}
  void ReleaseNodeData();

 private:
  Int32 type_;
  std::string name_;
  DataContainer data_;
  std::unique_ptr<NodeData> nodeData_;
};

}  // namespace host
