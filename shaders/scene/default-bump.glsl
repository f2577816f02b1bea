#define Bump DefaultBump
