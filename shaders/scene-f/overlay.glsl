// Overlay of the sign and satellite set: a plain copy.
void main() {
    oc = texelFetch(uImages[0], ivec2(gl_FragCoord.xy), 0);
}
