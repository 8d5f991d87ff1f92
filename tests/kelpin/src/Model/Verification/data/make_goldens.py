#!/usr/bin/python3
"""Writes the golden files of the verification engine tests from the file
formats (printf format strings) and the test inputs, independently of the
code under test. Run once; the output is committed.

  probe.ps             the PostScript probe of the page samples
  cgats17_small.xml    a small CGATS.17 document
  datafile_test2.xml   the data file of the CMYK matching test
  datafile_test5.xml   the data file of the printer test
  results_test2.xml    the results XML of the CMYK matching test
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


CMYK = [
    (100, 0, 0, 0), (70, 0, 0, 0), (40, 0, 0, 0), (0, 100, 0, 0), (0, 70, 0, 0),
    (0, 40, 0, 0), (0, 0, 100, 0), (0, 0, 70, 0), (0, 0, 40, 0), (20, 70, 70, 0),
    (40, 70, 70, 20), (40, 100, 100, 20), (40, 100, 40, 20), (40, 40, 100, 20), (100, 40, 100, 20),
    (100, 40, 40, 20), (100, 100, 40, 20), (0, 0, 0, 10), (0, 0, 0, 20), (0, 0, 0, 40),
    (0, 0, 0, 60), (0, 0, 0, 80), (0, 0, 0, 100), (100, 100, 0, 0), (70, 70, 0, 0),
    (40, 40, 0, 0), (0, 100, 100, 0), (0, 70, 70, 0), (0, 40, 40, 0), (100, 0, 100, 0),
    (70, 0, 70, 0), (40, 0, 40, 0), (10, 40, 40, 0), (0, 40, 100, 0), (0, 100, 40, 0),
    (40, 100, 0, 0), (40, 0, 100, 0), (100, 0, 40, 0), (100, 40, 0, 0), (0, 0, 0, 0),
    (10, 6, 6, 0), (20, 12, 12, 0), (40, 27, 27, 0), (60, 45, 45, 0), (80, 65, 65, 0),
    (100, 85, 85, 0),
]
RGB = [
    (0, 100, 100), (30, 100, 100), (60, 100, 100), (100, 0, 100), (100, 30, 100), (100, 60, 100),
    (100, 100, 0), (100, 100, 30), (100, 100, 60), (80, 30, 30), (40, 10, 10), (40, 0, 0),
    (40, 0, 40), (40, 40, 0), (0, 40, 0), (0, 60, 60), (0, 0, 40), (90, 90, 90),
    (80, 80, 80), (60, 60, 60), (40, 40, 40), (20, 20, 20), (0, 0, 0), (0, 0, 100),
    (30, 30, 0), (60, 60, 0), (100, 0, 0), (0, 30, 30), (0, 60, 60), (0, 100, 0),
    (30, 100, 30), (60, 100, 60), (90, 60, 60), (100, 60, 0), (100, 0, 60), (60, 0, 100),
    (60, 100, 0), (0, 100, 60), (0, 60, 100), (100, 100, 100), (80, 88, 88), (60, 73, 73),
    (40, 55, 55), (20, 35, 35), (90, 94, 94), (0, 15, 15),
]


def write(name, text):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(text.encode('utf-8'))


# ---- probe: samples as fractions (percent / 100), times 100, divisor 100
def probe(path):
    out = "%!PS-Adobe-3.0\n" + "%%EndComments\n\n" + "/cmykcolorsamples [\n"
    for row in CMYK:
        v = [f32(f32(f32(f32(c) / f32(100.0)) * f32(100.0)) / f32(100.0)) for c in row]
        out += "  [%5.4f %5.4f %5.4f %5.4f]\n" % tuple(v)
    out += "] def\n\n" + "/rgbcolorsamples [\n"
    for row in RGB:
        v = [f32(f32(f32(f32(c) / f32(100.0)) * f32(100.0)) / f32(100.0)) for c in row]
        out += "  [%5.4f %5.4f %5.4f]\n" % tuple(v)
    out += "] def\n\n"
    out += "/cmykarraytostring { % array => string\n"
    out += "  4 string exch [ exch {255 mul cvi} forall ]\n"
    out += "  0 1 3 {2 copy get 3 index 3 1 roll put} for pop\n"
    out += "} def\n\n"
    out += "/rgbarraytostring { % array => string\n"
    out += " 3 string exch [ exch { 255 mul cvi} forall ]\n"
    out += " 0 1 2 {2 copy get 3 index 3 1 roll put} for pop\n"
    out += "} def\n\n"
    out += "(%s) (w) file\n" % path
    dev = "[ 1183615869 internaldict /currentdevcmykcolor get exec pop ] cmykarraytostring 1 index exch writestring\n"
    out += "cmykcolorsamples {\n"
    out += "dup aload pop setcmykcolor cmykarraytostring 1 index exch writestring\n"
    out += dev + "} forall\n\n"
    out += "rgbcolorsamples {\n"
    out += "dup aload pop setrgbcolor rgbarraytostring 1 index exch writestring\n"
    out += dev + "} forall\n\n"
    out += "closefile\n" + "%%Trailer\n" + "%%EOF\n"
    return out


write("probe.ps", probe("/srv/halvo/probe.bin"))


# ---- CGATS.17 XML
def cgats_head():
    return ("<?xml version=\"1.0\" standalone=\"yes\"?>\n<?DOCTYPE cgats17 SYSTEM \"cgats_data.dtd\" []?>\n"
            "<cgats17 std_version=\"1.0\" dtd_version=\"1.0\">\n")


def cgats(preamble, sections):
    """preamble: [(key, value)] in writing order; sections: [dict]."""
    x = cgats_head()
    x += "  <cgats17.preamble>\n"
    for key, value in preamble:
        if key == "created":
            x += "    <%s date=\"%s\">%s</%s>\n" % (key, value, value, key)
        else:
            x += "    <%s>%s</%s>\n" % (key, value, key)
    x += "  </cgats17.preamble>\n"
    for s in sections:
        x += "    <cgats17.data_section>\n"
        x += "      <cgats17.data_section_header>\n"
        x += "        <instrumentation manufacturer=\"%s\" model=\"%s\" serial_number=\"%s\">%s</instrumentation>\n" % (
            s['manufacturer'], s['model'], s['serial'], s['model'] + ", " + s['manufacturer'] + ", " + s['serial'])
        x += "        <measurement_source>%s</measurement_source>\n" % s['source']
        x += "        <filter>%s</filter>\n" % s['filter']
        for n, v in s['weighting']:
            x += "        <weighting_function name=\"%s\" value=\"%s\"/>\n" % (n, v)
        for n, v in s['computation']:
            x += "\t     <computation_parameter name=\"%s\" value=\"%s\"/>\n" % (n, v)
        x += "      </cgats17.data_section_header>\n"
        x += "    <cgats17.data_section_data>\n"
        for t in s['tables']:
            x += "       <table_descriptor>%s</table_descriptor>\n" % t['descriptor']
            x += "\t <table_name>%s</table_name>\n" % t['name']
            x += "\t <number_of_fields>%i</number_of_fields>\n" % len(t['fields'])
            x += "       <data_format>\n"
            for pos, name in t['fields']:
                x += "        <field_info pos=\"%s\" name=\"%s\"/>\n" % (pos, name)
            x += "       </data_format>\n"
            x += "       <number_of_sets>%s</number_of_sets>\n" % t['sets']
            x += "       <table>\n"
            for index in sorted(t['rows']):
                row = t['rows'][index]
                x += "\t\t\t<tr>"
                for i, v in enumerate(row):
                    v = f32(v)
                    if i == 0:
                        x += "<td>%i</td>" % int(v)
                    else:
                        x += "<td>%f</td>" % v
                x += "</tr>\n"
            x += "       </table>\n"
        x += "</cgats17.data_section_data>\n"
        x += "</cgats17.data_section>\n"
    x += "</cgats17>\n"
    return x


write("cgats17_small.xml", cgats(
    [("standard", "CGATS.17"), ("originator", "Korvanti"), ("file_descriptor", "Small"),
     ("created", "05.03.2014 14:07:09"), ("extra", "last")],
    [{'manufacturer': "M", 'model': "X", 'serial': "7", 'source': "D50", 'filter': "non uv",
      'weighting': [("illuminant", "D50"), ("observer", "2 degree")],
      'computation': [("DEpeak", "7.0")],
      'tables': [
          {'descriptor': "Reference", 'name': "M1", 'sets': "46",
           'fields': [("1", "SAMPLE_ID"), ("2", "XYZ_1"), ("3", "XYZ_2")],
           'rows': {0: [1.0, 95.3, 96.1, 81.2], 1: [12.9, 0.5], 2: [-0.5, 100.25]}},
          {'descriptor': "Second", 'name': "M2", 'sets': "46",
           'fields': [("1", "SAMPLE_ID")],
           'rows': {0: [46.0]}},
      ]}]))


# ---- data files of the engine tests (see engine_test.cpp for the inputs)
def spectra(p):
    return [95.3 if (p == 0 and k == 0) else ((p * 36 + k) % 977) * 0.1 + 0.3 for k in range(36)]


def cmyk_sample(pct):
    return f32(f32(f32(pct) / f32(100.0)) * f32(255.0))


def measured_table(descriptor, name):
    fields = [("1", "SAMPLE_ID")]
    for pos in range(2, 38):
        fields.append((str(pos), "SPECTRAL_%i" % (380 + 10 * (pos - 2))))
    for pos, n in zip(range(38, 42), ("CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K")):
        fields.append((str(pos), n))
    rows = {}
    for p in range(46):
        rows[p] = [float(p + 1)] + spectra(p) + [cmyk_sample(v) for v in CMYK[p]]
    return {'descriptor': descriptor, 'name': name, 'sets': "46", 'fields': fields, 'rows': rows}


def section(computation):
    return {'manufacturer': "KVT", 'model': "KVT TR-110", 'serial': "SN42", 'source': "D50", 'filter': "uv",
            'weighting': [("APERTURE", "M1"), ("ILLUMINATION_CONDITION", "2"), ("illuminant", "D50"),
                          ("observer", "2 degree")],
            'computation': computation}


def tail(comparison, average, peak):
    return [("DEcmyk", "-1"), ("DHcmyk", "-1"), ("DTcmyk", "-1"), ("JobID", "W-1"), ("DeviceID", "SN42"),
            ("ControlstripName", "Ugra Fogra-MediaWedge V2.2a"), ("Rows", "%ld" % 2), ("Columns", "%ld" % 23),
            ("comparison_method", comparison), ("DEaverage", "%2.1f" % average), ("DEpeak", "%2.1f" % peak)]


# Test 2 before the CMYK theoretical test: every expected measure is 0 and
# the tolerances are the defaults.
s2 = section([("ReferenceProfile", "@CMYKPROFILE@"), ("DeltaEFormat", "dE 2000"),
              ("DEred", "%2.1f" % 5.0), ("DEgreen", "%2.1f" % 5.0), ("DEblue", "%2.1f" % 5.0),
              ("DEcyan", "%2.1f" % 5.0), ("DEmagenta", "%2.1f" % 5.0), ("DEyellow", "%2.1f" % 5.0),
              ("DEblack", "%2.1f" % 5.0), ("DEwhite", "%2.1f" % 5.0)] + tail("2", 5.0, 7.0))
s2['tables'] = [measured_table("CMYK Matches", "M2")]
preamble2 = [("standard", "CGATS.17"), ("originator", "Korvanti"),
             ("file_descriptor", "Verifier CMYK matches Test"), ("created", "@CREATED@")]
write("datafile_test2.xml", cgats(preamble2, [s2]))

s5 = section([("DeltaEFormat", "dE 2000"),
              ("DEred", "-1"), ("DEgreen", "-1"), ("DEblue", "-1"),
              ("DEcyan", "%2.1f" % 5.0), ("DEmagenta", "%2.1f" % 5.0), ("DEyellow", "%2.1f" % 5.0),
              ("DEblack", "%2.1f" % 5.0), ("DEwhite", "%2.1f" % 5.0)] + tail("1", 7.0, 14.0))
s5['tables'] = [measured_table("Halvo Printer", "M1"), measured_table("Output", "M2")]
preamble5 = [("standard", "CGATS.17"), ("originator", "Korvanti"),
             ("file_descriptor", "Verifier Printer Test"), ("created", "@CREATED@")]
write("datafile_test5.xml", cgats(preamble5, [s5]))


# ---- results XML of test 2: four formulas with crafted values
def new_value(slot):
    if slot == 10:
        return f32(12.34)
    if slot == 47:
        return -1.0
    return f32(slot * 0.37)


def ref_value(slot):
    if slot == 20:
        return -1.0
    return f32((slot % 4) * 0.5)


TOL = {2004: 5.0, 2005: 7.0, 2006: 7.0, 2007: 5.0, 2008: 5.0, 2009: 5.0, 2010: 7.0, 2011: 5.0,
       2012: 7.0, 2013: 7.0, 2014: 5.0, 2015: 7.0, 2016: 5.0}
F2, F3 = " \t", "  \t"
LINES2 = [
    " <Category Name=\"dE\">\n",
    (F2, "Average, all patches", 10, 2004), (F2, "Maximum, all patches", 12, 2005),
    (F2, "Maximum dE Solids", 20, 2006),
    " </Category>\n", " <Category Name=\"Solids\">\n",
    (F2, "Paper white", 22, 2007),
    "  <Category Name=\"Primaries\">\n",
    (F3, "Cyan", 24, 2008), (F3, "Magenta", 26, 2008), (F3, "Yellow", 28, 2008), (F3, "Black", 30, 2008),
    "  </Category>\n", "  <Category Name=\"Secondaries\">\n",
    (F3, "Red", 33, 2009), (F3, "Green", 35, 2009), (F3, "Blue", 37, 2009),
    "  </Category>\n", "  <Category Name=\"Neutrals\">\n",
    (F3, "Maximum dH(CMYK)", 40, 2010),
    "  </Category>\n", " </Category>\n",
    " <Category Name=\"Chromaticness difference\">\n",
    (F2, "Average dCh(CMY)", 47, 2011), (F2, "Maximum dCh(CMY)", 49, 2012),
    " </Category>\n", " <Category Name=\"NPDC dL\">\n",
    (F2, "Maximum (Black)", 51, 2013), (F2, "Average (Black)", 53, 2014),
    (F2, "Maximum (CMY)", 55, 2015), (F2, "Average (CMY)", 57, 2016),
    " </Category>\n",
]


def result_line(start, name, slot, pref):
    expected = max(ref_value(slot), 0.0)
    measured = new_value(slot)
    tolerance = TOL[pref]
    passed = measured >= 0 and measured <= f32(f32(tolerance) + f32(expected))
    f1 = "\t<Result Name=\"Average dE\" HasPassed=\"%s\" Expected=\"%2.1f\" Measured=\"%2.1f\" Tolerance=\"%2.1f\"/>\n"
    return start + f1[1:].replace("Average dE", name) % ("true" if passed else "false", expected, measured, tolerance)


x = "<KLPMeasurements ServerName=\"%s\" IPAddress=\"%s\" " % ("Halvo One", "10.0.0.7")
x += "InputProfile=\"%s\" OutputProfile=\"%s\" MediaType=\"%s\" PaperSize=\"%s\" " % (
    "ISO Coated v2", "Press Output", "Plain", "A4")
x += "Date=\"%s\" KLPVersion=\"4.0\" SchemaVersion=\"1.0\">\n" % "2014-03-05T14:07:09"
x += "<Test Name=\"%s\" Objective=\"%s\">\n" % (
    "CMYK Matches", "verify how accurately the printer matches the simulated CMYK standard.")
for method, passed in (("dE ab", False), ("dE 94", True), ("dE CMC", False), ("dE 2000", True)):
    x += " <dEMethod Name=\"%s\" HasPassed=\"%s\">\n" % (method, "true" if passed else "false")
    for line in LINES2:
        x += line if isinstance(line, str) else result_line(*line)
    x += " </dEMethod>\n"
x += "</Test>\n" + "</KLPMeasurements>"
write("results_test2.xml", x)
