// Flying sign, satellite and station under their own sky.
#define NEAR 0.001
#define FAR 400.0
#define STEPS 300
#define AO_RADIUS 1.0
#define AO_WEIGHT 1.0
#define REQUIRE_ROAD
#define REQUIRE_CAR
// Hit work in loops a miss skips; the bump here reads only x and z of its offset.
#define HIT_WORK_IN_LOOPS
// The bump is the road's relief (DefaultBump), zero off the road slab.
#define BUMP_ON_ROAD_SLAB_ONLY
