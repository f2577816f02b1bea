// The city's surfaces carry no relief.
float Bump(vec3 offset, Hit h) { return 0.0; }
