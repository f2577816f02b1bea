#version 420
// PLACEHOLDER: stands in for the real fragment until it is written
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(1.0, 0.0, 1.0, 1.0); }
