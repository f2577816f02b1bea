#version 420
// Loading bar: a frame with slanted, wavy stripes of random hue growing with the progress.
// u = (progress, width, height, unused)
uniform vec4 u;
layout(location = 0) out vec3 o;

vec4 hash4(vec4 q) {
  q = fract(q * vec4(1031.0, 0.1030, 0.0973, 0.1099));
  q += dot(q, q.wzxy + 19.19);
  return fract((q.xxyz + q.yzzw) * q.zywx);
}

vec3 hsv2rgb(float hue, float sat, float val) {
  return val * mix(vec3(1.0), clamp(abs(fract(hue + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0), sat);
}

void main() {
  float p = u.x;
  vec2 t = (2.0 * gl_FragCoord.xy - u.yz) / u.z;
  float d = max(abs(t.x) - 0.99, abs(t.y) - 0.1);
  float s = floor(10.0 * t.y + sin(3.0 * t.x) + 3.0 * t.x + 100.0);
  float r = hash4(vec4(s)).x;
  vec3 fill = max(t.x - 2.0 * p + 1.0, d + 0.01) <= 0.0 ? hsv2rgb(r * 0.5 + p, 0.8, 0.9) : vec3(0.0);
  vec3 outline = abs(d) <= 0.003 ? vec3(1.0) : vec3(0.0);
  o = fill + outline;
}
