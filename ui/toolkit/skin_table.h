// The skins (root "skins"; each child's name is its kind, "png" or
// "button", and its "name" attribute the skin's name).
#pragma once

#include <map>
#include <string>

#include "ui/toolkit/value_formats.h"

namespace toolkit {

struct Skin {
  enum class Kind { kPng, kButton };
  Kind kind = Kind::kPng;
  // png: the PNG resource and its frame width (0: the whole image is one frame).
  int src = 0;
  int subwidth = 0;
  // button: the rectangle's fill, the face's upper and lower colours by
  // state, and the outline.
  Colour border = 0, bg = 0;
  Colour bgup = 0, bgdown = 0;
  Colour bguphover = 0, bgdownhover = 0;
  Colour bguppush = 0, bgdownpush = 0;
};

class SkinTable {
 public:
  bool Load(const std::string& xml);
  const Skin* Find(const std::string& name) const;
  size_t size() const { return skins_.size(); }

 private:
  std::map<std::string, Skin> skins_;
};

}  // namespace toolkit
