// Flying sign, satellite and station under their own sky.
#define NEAR 0.001
#define FAR 400.0
#define STEPS 300
#define AO_RADIUS 1.0
#define AO_WEIGHT 1.0
#define REQUIRE_ROAD
#define REQUIRE_CAR
