#pragma once

#include "render/Gl.h"

#include <string>

namespace eng::render {

/// The first lines of every shader: GLSL 3.30 on the desktop, GLSL ES 3.00 (with default precisions)
/// in the browser. Shader sources start below it and are the same text on both.
#ifdef __EMSCRIPTEN__
inline constexpr const char* kShaderHeader = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
inline constexpr const char* kShaderHeader = "#version 330 core\n";
#endif

/// Compiles and links a program from vertex and fragment sources (without the version line, which
/// kShaderHeader supplies); 0 with the log in `why` on failure.
GLuint buildProgram(const char* vertexSource, const char* fragmentSource, std::string& why);

}  // namespace eng::render
