// Cannon and canyon terrain. The far limit is a uniform here: the timeline animates it.
#define NEAR 0.001
uniform float FAR = 150.0;
#define STEPS 150
#define AO_RADIUS 1.0
#define AO_WEIGHT 1.0
#define REQUIRE_ROAD
// Hit work in loops a miss skips; the bump reads y of its offset on the wheels only.
#define HIT_WORK_IN_LOOPS
#define BUMP_READS_Y(id) (id == 4 || id == 6 || id == 7)
// Shadow rays take longer steps where they are well clear of surfaces (see Shadow).
#define SHADOW_RELAXED_STEPS
// The camera march's fields give fField's value on surfaces (see MARCH_AHEAD).
#define HIT_REFINES_FROM_MARCH
