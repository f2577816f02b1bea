// Overlay of the sets that draw nothing over the scene: a plain copy.
void main() {
    oc = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);
}
