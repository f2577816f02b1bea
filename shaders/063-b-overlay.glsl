// PLACEHOLDER: stands in for the real fragment until it is written (a plain copy meanwhile)
void main() { oc = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0); }
