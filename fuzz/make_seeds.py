#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into fuzz/corpus/.

loader/      tiny calibration files: one complete file and variants that each carry one
             fault of the kind the loader must survive (most without the large matrix, to
             stay small).
measurement/ byte records in the layout that measurement_fuzzer.cpp documents.

The test fixtures and the example calibration are added by scripts/fuzz.sh at run time.
Run from anywhere: python3 fuzz/make_seeds.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CHANNELS = ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "NIR", "Clear"]
CENTRES_NM = [415, 445, 480, 515, 555, 590, 630, 680]


def planck(temp_k, nm):
    m = nm * 1e-9
    return 1.0 / (m ** 5 * (math.exp(1.4388e-2 / (m * temp_k)) - 1.0))


def planck_spectrum(temp_k, points=401):
    ref = planck(temp_k, 560.0)
    return [planck(temp_k, 380.0 + k) / ref for k in range(points)]


def matrix_values():
    values = []
    for k in range(621):
        nm = 380 + k
        for c in CENTRES_NM:
            g = 0.02 * math.exp(-0.5 * ((nm - c) / 20.0) ** 2)
            values.append(g if g >= 1e-5 else 0.0)
        values.append(0.001 if nm > 780 else 0.0)
        values.append(0.0001)
    return values


def fmt(v):
    return "0" if v == 0.0 else "%.4g" % v


def numbers(values):
    return ",".join(fmt(v) for v in values)


def mask_xml(type_, name, cct, spectrum):
    return ("<mask><type>%s</type><name>%s</name><cct>%s</cct><spectrum>%s</spectrum></mask>"
            % (type_, name, cct, numbers(spectrum)))


def calibration(**overrides):
    parts = {
        "version": "<version>0.1</version>",
        "configuration_name": "<configuration_name>seed</configuration_name>",
        "a_gain": "<a_gain>9</a_gain>",
        "flicker_sample_rate": "<flicker_sample_rate>1000</flicker_sample_rate>",
        "channel_config": "<channel_config>%s</channel_config>" % ",".join(CHANNELS),
        "white_balance_data": "<white_balance_data>%s</white_balance_data>" % numbers([1.0] * 10),
        "calibration_matrix": "<calibration_matrix>%s</calibration_matrix>" % numbers(matrix_values()),
        "spec_value_scaling": "<spec_value_scaling>%s</spec_value_scaling>" % numbers([1.0] * 10),
        "x_talk_nir_clear_to_fx": "<x_talk_nir_clear_to_fx>%s</x_talk_nir_clear_to_fx>"
                                  % numbers([0.02] * 8 + [0.0, 0.0]),
        "lux_corr_coeff": "<lux_corr_coeff>0,1,0,0</lux_corr_coeff>",
        "light_sources": "<light_sources>%s%s</light_sources>" % (
            mask_xml("Incandescent", "A", 2856, planck_spectrum(2856)),
            mask_xml("Daylight", "D65-like", 6500, planck_spectrum(6500))),
    }
    parts.update(overrides)
    body = "".join(v for v in parts.values() if v)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<calibration_data>%s</calibration_data>\n' % body


def small(**overrides):
    """A calibration without the 6210-number matrix (a fault of its own), to stay tiny."""
    overrides.setdefault("calibration_matrix", "")
    return calibration(**overrides)


def loader_seeds():
    flat = numbers([1.0] * 401)
    one_mask = "<light_sources>%s</light_sources>" % mask_xml("t", "n", 5000, [1.0] * 401)
    return {
        "complete.xml": calibration(),
        "complete_with_entities_and_comments.xml": calibration(
            configuration_name="<!-- a comment --><configuration_name>a &amp; b</configuration_name>",
            channel_config="<channel_config>\n F1,\r\n F2, F3, F4, F5, F6, F7, F8, NIR, Clear\n</channel_config>",
            lux_corr_coeff="<lux_corr_coeff>&#48;, 1.0e0, 0x0p0, -0</lux_corr_coeff>"),
        "version_0_2.xml": small(version="<version>0.2</version>"),
        "version_missing.xml": small(version=""),
        "no_light_sources.xml": small(light_sources=""),
        "light_sources_without_masks.xml": small(light_sources="<light_sources/>"),
        "mask_without_spectrum.xml": small(
            light_sources="<light_sources><mask><type>t</type><name>n</name><cct>1</cct></mask></light_sources>"),
        "mask_cct_not_a_number.xml": small(
            light_sources="<light_sources><mask><type>t</type><name>n</name><cct>warm</cct>"
                          "<spectrum>%s</spectrum></mask></light_sources>" % flat),
        "mask_zero_spectrum.xml": small(
            light_sources="<light_sources>%s</light_sources>" % mask_xml("t", "n", 1, [0.0] * 401)),
        "mask_long_type.xml": small(
            light_sources="<light_sources>%s</light_sources>" % mask_xml("T" * 600, " n ", 1, [1.0] * 401)),
        "white_balance_eleven_items.xml": small(
            white_balance_data="<white_balance_data>%s,</white_balance_data>" % numbers([1.0] * 10),
            light_sources=one_mask),
        "white_balance_empty_item.xml": small(
            white_balance_data="<white_balance_data>1,1,,1,1,1,1,1,1,1</white_balance_data>"),
        "a_gain_300.xml": small(a_gain="<a_gain>300</a_gain>", light_sources=one_mask),
        "a_gain_empty.xml": small(a_gain="<a_gain></a_gain>"),
        "channel_config_reversed_lower_case.xml": small(
            channel_config="<channel_config>clear,NIR,F8,F7,F6,F5,F4,F3,F2,F10</channel_config>"),
        "channel_config_nine_items.xml": small(
            channel_config="<channel_config>F1,F2,F3,F4,F5,F6,F7,F8,NIR</channel_config>"),
        "value_out_of_float_range.xml": small(lux_corr_coeff="<lux_corr_coeff>0,1e39,0,0</lux_corr_coeff>"),
        "wrong_root.xml": '<?xml version="1.0"?>\n<calibration><version>0.1</version></calibration>\n',
        "not_well_formed.xml": small()[:300],
    }


class Bytes:
    def __init__(self):
        self.data = bytearray()

    def u8(self, v): self.data += struct.pack("<B", v & 0xFF); return self
    def i8(self, v): self.data += struct.pack("<b", v); return self
    def u16(self, v): self.data += struct.pack("<H", v); return self
    def u32(self, v): self.data += struct.pack("<I", v & 0xFFFFFFFF); return self
    def f64(self, v): self.data += struct.pack("<d", v); return self


def measurement_record(a_gain=9, masks=4, channel_config=range(10), counts=None,
                       white_balance=None, scaling=None, xtalk=None, lux=(0.0, 1.0, 0.0, 0.0),
                       pool=None, start=0, end=370, mask_list=None):
    b = Bytes()
    b.u8(a_gain).u8(masks)
    for c in channel_config:
        b.i8(c)
    for c in counts or [1200, 1800, 2600, 3100, 3500, 3300, 2900, 2100, 800, 16000]:
        b.u32(c)
    b.u32(0)
    for v in white_balance or [1.0] * 10:
        b.f64(v)
    for v in scaling or [1.0] * 10:
        b.f64(v)
    for v in xtalk or [0.02] * 8 + [0.0, 0.0]:
        b.f64(v)
    for v in lux:
        b.f64(v)
    pool = pool if pool is not None else [0.01] * 8 + [0.0, 0.0001]
    b.u16(len(pool) - 1)
    for v in pool:
        b.f64(v)
    b.u16(start).u16(end)
    for cct, type_, name, spectrum in mask_list if mask_list is not None else default_masks():
        b.f64(cct)
        for text in (type_, name):
            if text is None:
                b.u8(255)
            else:
                b.u8(len(text))
                b.data += text.encode()
        b.u8(len(spectrum) - 1)
        for v in spectrum:
            b.f64(v)
    return bytes(b.data)


def default_masks():
    return [(t, "type", "blackbody %d" % t, planck_spectrum(t, 128)) for t in (2700, 4000, 5000, 6500)]


def gaussian_pool(rows):
    pool = []
    for r in range(rows):
        nm = 380 + r * 620.0 / max(rows - 1, 1)
        pool += [0.02 * math.exp(-0.5 * ((nm - c) / 20.0) ** 2) for c in CENTRES_NM]
        pool += [0.001 if nm > 780 else 0.0, 0.0001]
    return pool


def measurement_seeds():
    nan, inf = float("nan"), float("inf")
    return {
        "flat.bin": measurement_record(),
        "gaussian_rows.bin": measurement_record(pool=gaussian_pool(24)),
        "zero_counts.bin": measurement_record(counts=[0] * 10),
        "no_masks.bin": measurement_record(masks=0, mask_list=[]),
        "one_mask.bin": measurement_record(masks=1, mask_list=default_masks()[:1]),
        "masks_512.bin": measurement_record(a_gain=7, masks=255),
        "masks_513.bin": measurement_record(a_gain=8, masks=255),
        "zero_mask_spectrum.bin": measurement_record(
            mask_list=default_masks()[:3] + [(1000, "t", "n", [0.0])]),
        "unterminated_texts.bin": measurement_record(
            mask_list=[(3000, None, None, [1.0, 2.0]), (5000, "", "", [2.0, 1.0])]),
        "reversed_map_clear_at_0.bin": measurement_record(channel_config=range(9, -1, -1)),
        "map_without_nir_or_clear.bin": measurement_record(channel_config=[-1, 0, 1, 2, 3, 4, 5, 6, 7, 127]),
        "gain_31_max_counts.bin": measurement_record(a_gain=31, counts=[0xFFFFFFFF] * 10),
        "non_finite_coefficients.bin": measurement_record(
            white_balance=[nan] + [1.0] * 9, scaling=[0.0] * 10, xtalk=[inf] * 10, lux=(-1e308, 1e308, nan, 2.0)),
        "huge_values.bin": measurement_record(pool=[1e300, -1e300, 5e-324], lux=(0.0, 1e30, 0.0, 0.0)),
        "negative_spectrum.bin": measurement_record(pool=[-0.01] * 10),
        "range_to_400.bin": measurement_record(start=399, end=400),
        "range_past_end.bin": measurement_record(start=0, end=621),
        "range_reversed.bin": measurement_record(start=371, end=370),
        "range_empty.bin": measurement_record(start=200, end=200),
    }


def write(directory, seeds, mode):
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    for name, content in seeds.items():
        with open(os.path.join(directory, name), mode) as f:
            f.write(content)


if __name__ == "__main__":
    write(os.path.join(HERE, "corpus", "loader"), loader_seeds(), "w")
    write(os.path.join(HERE, "corpus", "measurement"), measurement_seeds(), "wb")
