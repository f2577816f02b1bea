// Night city with the tower and the bridge.
#define NEAR 0.1
#define FAR 170.0
#define STEPS 300
#define AO_RADIUS 0.25
#define AO_WEIGHT 3.0
#define REQUIRE_ROAD
#define REQUIRE_CAR
#define HIT_WORK_IN_LOOPS
