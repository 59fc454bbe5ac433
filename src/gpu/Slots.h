#pragma once
// Where the C++ side and the stage files meet: texture units and uniform-block binding points.
// A texture's type is the unit it binds on. The stage files declare the block bindings in their
// layouts, and the shader tests hold them to these; the samplers are assigned to units in the
// program recipes (sampler i reads unit i).

// Texture units. Units are shared between the passes, so every pass binds its own inputs
// before it draws.
// A model's three texture slots; the unit of a texture also picks the slot it fills.
constexpr unsigned UNIT_DIFFUSE = 0;
constexpr unsigned UNIT_AMBIENT = 1;
constexpr unsigned UNIT_SPECULAR = 2;
// The shared white texture of a slot never set keeps this as its own unit; a model binds it on
// the slot's unit when it draws.
constexpr unsigned UNIT_EMPTY_SLOT = 3;
// The G-buffer targets, as the occlusion and lighting passes read them.
constexpr unsigned UNIT_G_POSITION = 0;
constexpr unsigned UNIT_G_NORMAL = 1;
constexpr unsigned UNIT_G_DIFFUSE_P = 2;
constexpr unsigned UNIT_G_AMBIENT_SPECULAR = 3;
// The lighting pass's other inputs.
constexpr unsigned UNIT_SUN_SHADOW = 4;
constexpr unsigned UNIT_POINT_SHADOW = 5;
constexpr unsigned UNIT_OCCLUSION = 6;  // the blurred term
// The occlusion passes' and the sky's own inputs.
constexpr unsigned UNIT_OCCLUSION_RAW = 0;  // read by the blur
constexpr unsigned UNIT_NOISE = 2;
constexpr unsigned UNIT_SKY = 0;

// Uniform-block binding points.
constexpr int BINDING_CAMERA = 0;
constexpr int BINDING_MATERIAL = 1;
constexpr int BINDING_LIGHTS = 2;
constexpr int BINDING_SUN = 3;
constexpr int BINDING_SSAO = 4;
