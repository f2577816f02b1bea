// PLACEHOLDER: stands in for the real fragment until it is written
void main() { oColor = vec4(1.0, 0.0, 1.0, 1.0); }
