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
///     "components": [ { "type": "ClassName", "field": value, ... } ],
///     "children": [ node, ... ] }
/// A node may instead be an instance of another template: { "template": "path", "name": ...,
/// "position": ..., "active": ..., "children": [...] } (the listed members override the root of
/// the referenced template; "children" are added after its own).
/// Node references in fields: { "ref": "Child/Grandchild" } from the template root, "" for the
/// root, or { "ref": "/Root/Child" } from a scene root (scene templates use this form freely).
/// Template references: { "template": "gameui/MainBox" }.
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

}  // namespace eng
