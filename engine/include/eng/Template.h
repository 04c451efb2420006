#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "eng/Math.h"

namespace eng {

class Node;
class Scene;

/// A parsed object template: a node tree with components and their field values.
/// Format (JSON):
///   { "name": "Panel", "active": true, "position": [x,y,z], "euler": [x,y,z], "scale": [x,y,z],
///     "components": [ { "type": "ClassName", "enabled": true, "field": value, ... } ],
///     "children": [ node, ... ] }
/// A node may instead be an instance of another template: { "template": "path", "name": ...,
/// "position": ..., "active": ..., "components": [...], "children": [...] } (the listed members
/// override the root of the referenced template; "components" and "children" are added after its own;
/// "set": { "ClassName": { "field": value } } sets fields of the root's component of that class).
/// Node references in fields: { "ref": "Child/Grandchild" } from the root of the template that
/// declares the field, "" for that root, or { "ref": "/Root/Child" } from a scene root.
/// Template references: { "template": "gameui/MainBox" }. A component reference is a node
/// reference; it resolves to the component of the field's type on that node.
/// A scene may hold several roots: { "roots": [ node, ... ] }; its relative references then start
/// at the scene roots ("World/Spawn").
/// Members whose name starts with "_" are notes and ignored. Any other unknown member, component
/// type or field is a DataError naming the file and the node path.
/// Instantiation runs in three passes: every node and component is created, then every field is
/// set (so references may point anywhere in the instance), then components wake (creation order,
/// parents before children; components on inactive nodes wake when their node activates).
class Template {
 public:
  Template(std::string path, std::unique_ptr<nlohmann::json> root);
  ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  const std::string& path() const { return path_; }
  const nlohmann::json& root() const { return *root_; }

  /// Creates an instance under `parent` (nullptr: a root of `scene`), keeping the template's
  /// local placement. All components exist and their creation hooks have run when this returns.
  /// Throws DataError naming the template and node for bad data.
  Node* instantiate(Scene& scene, Node* parent) const;

  /// Number of nodes an instance creates (nested templates included).
  int nodeCount() const;

 private:
  std::string path_;
  std::unique_ptr<nlohmann::json> root_;
};

/// Instantiates `templ` under `parent` in the parent's scene (or the active scene).
Node* instantiate(const Template& templ, Node* parent);
/// Loads the template at a resource path and instantiates it; a missing template is a DataError
/// naming the path.
Node* instantiate(const std::string& path, Node* parent);

}  // namespace eng
