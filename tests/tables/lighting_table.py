#!/usr/bin/env python3
"""Writes tests/tables/lighting_table.inc: the colours the lighting pass must give, over the
range of each term of its shading, worked out here from the lighting model docs/frame.md states
(The lighting model), independently of the shader:

    colour = ka * ambient(n) * occlusion + kd * (sun + lights) + ks * (sun and lights' highlights)
    ambient(n)   = mix(ground (0.22, 0.2, 0.18), sky (0.42, 0.46, 0.55), n.y / 2 + 1/2)
    light        = colour * falloff(d) * cone * shadow * cos(theta), only where d < radius
    falloff(d)   = (1 - (d / r)^4)^2 / (1 + 4.5 d / r + 81 d^2 / r^2)
    cone         = smoothstep(cos(half), cos(max(half - 10 degrees, 0)), cos(angle off the axis))
    highlight    = min((e + 8) / (8 pi), 4) * max(n . h, 0)^e,  e = clamp(1000 / p, 1, 1000)
    output       = sRGB(tone(colour)), tone(c) = c below 0.8, 0.8 + o / (1 + o / 0.2) above (o = c - 0.8)

Each group is one lighting pass: a scene set-up (camera, sun, light 0; light 1 dark) and G-buffer
texels that vary within it. Run it again after an intended change to the model, and review the
new table with the change:

    tests/tables/lighting_table.py > tests/tables/lighting_table.inc
"""

import math

from table_maths import add, dot, fmt, norm, num, scale, smoothstep, srgb, sub

SKY = (0.42, 0.46, 0.55)
GROUND = (0.22, 0.2, 0.18)
KNEE = 0.8
SOFT_EDGE = 10.0
EYE = (0.3, 0.0, 0.0)
# Whole steps of the 8-bit target that keeps the ambient reflectance.
AMBIENT_REFLECTANCE = (255 / 255, 204 / 255, 153 / 255)


def falloff(d, r):
    window = max(0.0, 1.0 - (d / r) ** 4)
    return window * window / (1.0 + 4.5 / r * d + 81.0 / (r * r) * d * d)


def cone(full_angle, off_axis_cos):
    half = full_angle / 2
    if half >= 180:
        return 1.0
    return smoothstep(math.cos(math.radians(half)),
                      math.cos(math.radians(max(half - SOFT_EDGE, 0.0))), off_axis_cos)


def highlight(n, l, v, p):
    e = min(max(1000.0 / max(p, 1e-3), 1.0), 1000.0)
    h = norm(add(l, v))
    return min((e + 8) / (8 * math.pi), 4.0) * max(dot(n, h), 0.0) ** e


def tone(c):
    return c if c < KNEE else KNEE + (c - KNEE) / (1 + (c - KNEE) / (1 - KNEE))


def shade(group, t):
    n = norm(t["normal"])
    pos = t["position"]
    v = norm(sub(EYE, pos))
    ambient = tuple(g + (s - g) * (n[1] * 0.5 + 0.5) for g, s in zip(GROUND, SKY))
    diffuse = [0.0, 0.0, 0.0]
    specular = [0.0, 0.0, 0.0]
    sun_dir = norm(group["sun_direction"])
    cos_sun = dot(n, sun_dir)
    if cos_sun > 0:
        hl = highlight(n, sun_dir, v, t["p"])
        for k in range(3):
            diffuse[k] += group["sun_colour"][k] * cos_sun
            specular[k] += group["sun_colour"][k] * cos_sun * hl
    to_light = sub(group["light_position"], pos)
    d = math.sqrt(dot(to_light, to_light))
    if 1e-5 <= d < group["light_radius"]:
        l = scale(to_light, 1 / d)
        cos_light = dot(n, l)
        strength = falloff(d, group["light_radius"]) * cone(
            group["light_angle"], dot(scale(l, -1), norm(group["light_axis"])))
        if cos_light > 0 and strength > 1e-4:
            hl = highlight(n, l, v, t["p"])
            for k in range(3):
                radiance = group["light_colour"][k] * strength * cos_light
                diffuse[k] += radiance
                specular[k] += radiance * hl
    colour = [t["ka"][k] * ambient[k] * t["occlusion"] + t["kd"][k] * diffuse[k] +
              t["ks"] * specular[k] for k in range(3)]
    return tuple(srgb(tone(max(c, 0.0))) for c in colour)


def texel(name, position, normal, kd=(0, 0, 0), p=1.0, ka=(0, 0, 0), ks=0.0, occlusion=1.0):
    return {"name": name, "position": position, "normal": normal, "kd": kd, "p": p, "ka": ka,
            "ks": ks, "occlusion": occlusion}


def dark_group(name, **overrides):
    group = {"name": name, "sun_direction": (0.0, 1.0, 0.0), "sun_colour": (0.0, 0.0, 0.0),
             "light_position": (0.0, 50.0, 0.0), "light_colour": (0.0, 0.0, 0.0),
             "light_radius": 1.0, "light_angle": 360.0, "light_axis": (0.0, 0.0, 1.0),
             "texels": []}
    group.update(overrides)
    return group


def in_front(distance, sideways=0.0, up=0.0):
    """A point in front of the camera, which looks along +z."""
    return (EYE[0] + sideways, EYE[1] + up, EYE[2] + distance)


def groups():
    out = []

    # A point light across its radius, seen face on and at 60 degrees.
    for radius in (10.0, 2.5):
        light = in_front(3.0)
        g = dark_group(f"point light, radius {radius}", light_position=light,
                       light_colour=(1.5, 1.2, 0.9), light_radius=radius)
        for fraction in (0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 1.01):
            d = fraction * radius
            pos = (light[0] + d, light[1], light[2])
            g["texels"].append(texel(f"{fraction} of the radius, facing", pos, (-1, 0, 0),
                                     kd=(0.8, 0.6, 0.4)))
            g["texels"].append(texel(f"{fraction} of the radius, at 60 degrees", pos,
                                     (-0.5, math.sqrt(0.75), 0), kd=(0.8, 0.6, 0.4)))
        g["texels"].append(texel("facing away", (light[0] + 0.5 * radius, light[1], light[2]),
                                 (1, 0, 0), kd=(0.8, 0.6, 0.4)))
        out.append(g)

    # Spot cones from 1 degree across to none, points at angles across the edge.
    for full in (1.0, 8.0, 20.0, 60.0, 100.0, 200.0, 359.0, 360.0):
        light = in_front(2.0)
        axis = norm((0.2, -1.0, 0.1))
        g = dark_group(f"spot cone of {full} degrees", light_position=light,
                       light_colour=(1.0, 1.0, 1.0), light_radius=10.0, light_angle=full,
                       light_axis=axis)
        half = full / 2
        offsets = sorted({0.0, 0.25 * half, max(half - SOFT_EDGE, 0.0),
                          0.5 * (half + max(half - SOFT_EDGE, 0.0)), 0.97 * half, half + 0.5,
                          min(half + 5.0, 179.0)})
        # A direction `off` degrees from the axis, turned about a perpendicular.
        side = norm((1.0, 0.2, 0.0))
        side = norm(sub(side, scale(axis, dot(side, axis))))
        for off in offsets:
            if off > 179.5:
                continue
            a = math.radians(off)
            direction = add(scale(axis, math.cos(a)), scale(side, math.sin(a)))
            pos = add(light, scale(direction, 1.0))
            g["texels"].append(texel(f"{off:.3f} degrees off the axis", pos,
                                     scale(direction, -1.0), kd=(0.7, 0.7, 0.7)))
        out.append(g)

    # Ambient from up to down, with and without occlusion.
    g = dark_group("hemispherical ambient")
    for i, elevation in enumerate((90, 45, 0, -30, -90)):
        e = math.radians(elevation)
        for occlusion in (1.0, 0.5, 0.0):
            g["texels"].append(texel(f"normal at {elevation} degrees, occlusion {occlusion}",
                                     in_front(3.0, 0.1 * i), (math.cos(e), math.sin(e), 0),
                                     ka=AMBIENT_REFLECTANCE, occlusion=occlusion))
    out.append(g)

    # The tone curve through its knee and shoulder, and the output encoding: the sun face on,
    # at strength 8, on albedos that give linear values from black to far over one.
    sun = norm((0.0, 0.6, -1.0))
    g = dark_group("tone curve and encoding", sun_direction=sun, sun_colour=(8.0, 8.0, 8.0))
    for value in (0.0, 0.002, 0.01, 0.05, 0.2, 0.5, 0.79, 0.8, 0.81, 0.9, 1.0, 1.5, 3.0, 8.0):
        g["texels"].append(texel(f"linear {value}", in_front(3.0), sun,
                                 kd=(value / 8.0, value / 16.0, value / 4.0)))
    out.append(g)

    # Highlights: exponents from 1 to 1000, the half vector on the normal and off it.
    g = dark_group("highlights", sun_direction=sun, sun_colour=(0.6, 0.6, 0.6))
    pos = in_front(3.0)
    v = norm(sub(EYE, pos))
    h = norm(add(sun, v))
    for p in (2000.0, 1000.0, 125.0, 15.625, 1.0):
        for tilt in (0.0, 2.0, 10.0, 30.0):
            # The normal turned from the half vector by `tilt` degrees, towards the sun.
            t = math.radians(tilt)
            across = norm(sub(sun, scale(h, dot(sun, h))))
            n = add(scale(h, math.cos(t)), scale(across, math.sin(t)))
            g["texels"].append(texel(f"power {p}, {tilt} degrees off the half vector", pos, n,
                                     ks=1.0, p=p))
    out.append(g)
    return out


def main():
    print("// Written by tests/tables/lighting_table.py; do not edit by hand.")
    print(f"static const glm::vec3 TABLE_EYE = {fmt(EYE)};")
    print("static const LightingGroup LIGHTING_TABLE[] = {")
    for g in groups():
        print(f'    {{"{g["name"]}", {fmt(g["sun_direction"])}, {fmt(g["sun_colour"])},')
        print(f'     {fmt(g["light_position"])}, {fmt(g["light_colour"])}, '
              f'{num(g["light_radius"])}, {num(g["light_angle"])}, {fmt(norm(g["light_axis"]))},')
        print("     {")
        for t in g["texels"]:
            expected = shade(g, t)
            print(f'         {{"{t["name"]}", {fmt(t["position"])}, {fmt(norm(t["normal"]))}, '
                  f'{fmt(t["kd"])}, {num(t["p"])}, {fmt(t["ka"])}, {num(t["ks"])}, '
                  f'{num(t["occlusion"])}, {fmt(expected)}}},')
        print("     }},")
    print("};")


if __name__ == "__main__":
    main()
