#version 420
// PLACEHOLDER: stands in for the real fragment until it is written
uniform vec2 uResolution;
uniform float uSeconds;
uniform float uBeats;
uniform sampler2D uImages[8];
layout(location = 0) out vec4 oColor;
