# SPDX-License-Identifier: MIT
"""The Python module against the command line: every function on the
examples and Debian's songs, byte for byte; the events against mido's
reading; the errors; threads at once; a Dask run on a local cluster.

Run by ctest with PYTHONPATH at the build tree's python/ folder and
QUAVORA_CLI at the command line program."""

import functools
import glob
import json
import os
import pathlib
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

import quavora

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLI = os.environ.get("QUAVORA_CLI", os.path.join(SOURCE, "build", "app", "quavora-cli"))
EXAMPLES = sorted(glob.glob(os.path.join(SOURCE, "examples", "*.mid")))
SHIPPED = sorted(
    p
    for folder in ("/usr/share/games/openttd/baseset/openmsx", "/usr/share/doc/mma/examples")
    for p in glob.glob(os.path.join(folder, "**", "*"), recursive=True)
    if p.lower().endswith(".mid")
)
SONGS = EXAMPLES + SHIPPED

HEADER0 = b"MThd\0\0\0\6\0\0\0\1\0\x60"


def smf(header, *tracks):
    return header + b"".join(b"MTrk" + len(t).to_bytes(4, "big") + t for t in tracks)


# Format 0, one track: a note, then F1 (no event a file may hold) at byte
# offset 14 + 8 + 9 = 31.
DAMAGED = smf(HEADER0, b"\0\x90\x3c\x40\x10\x80\x3c\x40\0\xf1\x01\0\xff\x2f\0")
# The same with a data byte above 127, which a repair clips.
CLIPPABLE = smf(HEADER0, b"\0\x90\x3c\xc0\x10\x80\x3c\x40\0\xff\x2f\0")


def cli(song, out, *options):
    """The command line's conversion of `song` to `out`: its --json object and
    the output's bytes (None when it wrote none)."""
    if os.path.exists(out):
        os.unlink(out)
    run = subprocess.run([CLI, "--json", *options, "-o", out, song], capture_output=True, check=False)
    report = json.loads(run.stdout.decode().splitlines()[0])
    data = open(out, "rb").read() if os.path.exists(out) else None
    return report, data


def same_report(result, report):
    assert result.outcome == report["outcome"]
    assert result.direction == report["direction"]
    assert result.reason == report["reason"]
    assert result.notes == report["notes"]
    assert [vars(r) for r in result.repairs] == report["repairs"]


def options(to, keep_length, repair):
    cli_options = []
    if to is not None:
        cli_options += ["--to", str(to)]
    if keep_length:
        cli_options.append("--keep-length")
    if repair:
        cli_options.append("--repair")
    return cli_options


def test_songs_are_there():
    assert EXAMPLES and SHIPPED, "the examples and Debian's songs (openttd-openmsx, mma)"


@pytest.mark.parametrize("song", SONGS, ids=os.path.basename)
def test_convert_and_convert_file_write_the_command_lines_bytes(song, tmp_path):
    report, expected = cli(song, str(tmp_path / "cli.mid"))
    data = open(song, "rb").read()
    result = quavora.convert(data, name=song)
    same_report(result, report)
    assert result.data == expected
    assert result.input_bytes == len(data)
    into = quavora.convert_file(song, output=str(tmp_path / "module.mid"))
    same_report(into, report)
    assert into.data is None
    if expected is None:
        assert not os.path.exists(tmp_path / "module.mid")
    else:
        assert open(tmp_path / "module.mid", "rb").read() == expected
        assert into.output == str(tmp_path / "module.mid") and into.output_bytes == len(expected)


SETTINGS = [  # to, keep_length, repair
    (0, False, False),
    (1, False, False),
    (None, True, False),
    (None, False, True),
]


@pytest.mark.parametrize("to,keep_length,repair", SETTINGS)
@pytest.mark.parametrize("song", EXAMPLES + ["clippable", "damaged"])
def test_each_switch_as_the_command_line(song, to, keep_length, repair, tmp_path):
    if song in ("clippable", "damaged"):
        path = tmp_path / (song + ".mid")
        path.write_bytes(CLIPPABLE if song == "clippable" else DAMAGED)
        song = str(path)
    report, expected = cli(song, str(tmp_path / "cli.mid"), *options(to, keep_length, repair))
    result = quavora.convert(open(song, "rb").read(), name=song, to=to, keep_length=keep_length, repair=repair)
    same_report(result, report)
    assert result.data == expected


def test_a_repair_is_named_with_its_place():
    result = quavora.convert(CLIPPABLE, repair=True)
    assert result.outcome == "converted" and result.direction == "split"
    assert [(r.kind, r.track, r.count) for r in result.repairs] == [("clipped", 1, 1)]
    assert quavora.convert(CLIPPABLE).outcome == "failed"


def test_convert_file_into_a_root_and_a_check(tmp_path):
    song = EXAMPLES[1] if "format1" in EXAMPLES[1] else EXAMPLES[0]
    report, expected = cli(song, str(tmp_path / "cli.mid"))
    check = quavora.convert_file(song, root=str(tmp_path), check=True)
    assert check.check and check.outcome == "converted"
    assert check.output == str(tmp_path / "FORMAT0" / os.path.basename(song))
    assert not os.path.exists(tmp_path / "FORMAT0" / os.path.basename(song))
    result = quavora.convert_file(song, root=str(tmp_path))
    assert result.output == check.output
    assert open(result.output, "rb").read() == expected


def test_convert_file_never_writes_over_its_source(tmp_path):
    song = tmp_path / "song.mid"
    shutil.copy(EXAMPLES[0], song)
    before = song.read_bytes()
    result = quavora.convert_file(str(song), output=str(song))
    run = subprocess.run([CLI, "--json", "-o", str(song), str(song)], capture_output=True, check=False)
    assert result.outcome == "failed" and result.reason == json.loads(run.stdout)["reason"]
    assert song.read_bytes() == before


def test_left_alone_has_no_data():
    result = quavora.convert(b"not a song at all")
    assert result.outcome == "left_alone" and result.data is None
    assert result.reason.startswith("not a Standard MIDI File")


@pytest.mark.parametrize("song", EXAMPLES + SHIPPED[:10], ids=os.path.basename)
def test_info_is_info_json(song):
    run = subprocess.run([CLI, "info", "--json", song], capture_output=True, check=False)
    expected = json.loads(run.stdout)
    assert quavora.info(song) == expected
    from_bytes = quavora.info(open(song, "rb").read())
    expected["file"] = expected["path"] = "song.mid"
    assert from_bytes == expected


def mido_events(path):
    """Per track, (tick, bytes) of each event up to its first End of Track,
    as mido reads them (a meta event as its status, type and data)."""
    mido = pytest.importorskip("mido")
    tracks = []
    for track in mido.MidiFile(path).tracks:
        tick, events = 0, []
        for msg in track:
            tick += msg.time
            raw = bytes(msg.bytes())
            if msg.is_meta:
                # FF, type, the length as a variable-length number, data.
                at = 2
                while raw[at] & 0x80:
                    at += 1
                raw = raw[:2] + raw[at + 1:]
            events.append((tick, raw))
            if msg.type == "end_of_track":
                break
        tracks.append(events)
    return tracks


def ours(event):
    tick, _, kind, status, data = event
    return tick, bytes([status]) + data


@pytest.mark.parametrize("song", EXAMPLES + SHIPPED, ids=os.path.basename)
def test_events_as_mido_reads_them(song):
    try:
        theirs = mido_events(song)
    except (OSError, ValueError, EOFError, KeyError) as e:
        pytest.skip("mido cannot read it: %s" % e)
    for n, events in enumerate(theirs, start=1):
        assert [ours(e) for e in quavora.events(song, track=n)] == events
    merged = list(quavora.events(song))
    assert sorted(merged, key=lambda e: (e[0], e[1])) == merged
    assert sorted(ours(e) for e in merged) == sorted(e for events in theirs for e in events)


def test_events_array_holds_the_events():
    song = EXAMPLES[1]  # format 1
    array = quavora.events_array(open(song, "rb").read())
    rows = [(int(r["tick"]), int(r["track"]), quavora.KINDS[r["kind"]], int(r["status"]), r["data"]) for r in array]
    assert rows == list(quavora.events(song))
    assert list(quavora.events_array(song, track=2)["tick"]) == [e[0] for e in quavora.events(song, track=2)]


def test_events_of_bytes_and_of_a_path_agree(tmp_path):
    for song in EXAMPLES:
        path = tmp_path / "song.mid"
        path.write_bytes(open(song, "rb").read())
        assert list(quavora.events(path)) == list(quavora.events(bytearray(path.read_bytes())))


def test_damaged_file_names_its_track_offset_and_reason():
    with pytest.raises(quavora.DamagedFile) as caught:
        list(quavora.events(DAMAGED))
    e = caught.value
    assert isinstance(e, ValueError)
    assert (e.track, e.offset) == (1, 31)
    assert e.reason == "F1 (MIDI time code) is not allowed in a file"
    assert str(e) == "track 1, byte offset 31: F1 (MIDI time code) is not allowed in a file"
    assert quavora.convert(DAMAGED).reason == str(e)


@pytest.mark.parametrize("data", [b"not a song at all", b"RIFF\0\0\0\4WAVE", b"MThd\0\0\0\2\0\0"])
def test_not_midi(data):
    with pytest.raises(quavora.NotMidi) as caught:
        quavora.events(data)
    assert isinstance(caught.value, ValueError) and not isinstance(caught.value, quavora.DamagedFile)
    assert caught.value.reason == str(caught.value)


def test_a_missing_file_and_a_missing_track(tmp_path):
    with pytest.raises(OSError):
        quavora.events(str(tmp_path / "missing.mid"))
    with pytest.raises(OSError):
        quavora.info(str(tmp_path / "missing.mid"))
    with pytest.raises(ValueError, match="no track 9"):
        quavora.events(EXAMPLES[0], track=9)
    with pytest.raises(ValueError):
        quavora.convert(b"", to=2)
    with pytest.raises(TypeError):
        quavora.convert("a path is not bytes")


def test_threads_convert_as_one_by_one():
    songs = [open(p, "rb").read() for p in SONGS] * 3
    one_by_one = [quavora.convert(d) for d in songs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        at_once = list(pool.map(quavora.convert, songs))
    assert at_once == one_by_one
    with ThreadPoolExecutor(max_workers=8) as pool:
        events = list(pool.map(lambda d: list(quavora.events(d)), songs[: len(SONGS)]))
    assert events == [list(quavora.events(d)) for d in songs[: len(SONGS)]]


def test_help_has_the_docstrings():
    for f in (quavora.convert, quavora.convert_file, quavora.info, quavora.events, quavora.events_array):
        assert f.__doc__
    assert os.path.exists(os.path.join(os.path.dirname(quavora.__file__), "__init__.pyi"))


def test_dask_on_a_local_cluster_converts_a_tree(tmp_path):
    distributed = pytest.importorskip("distributed")
    bag = pytest.importorskip("dask.bag")
    tree = tmp_path / "songs"
    for i, song in enumerate(EXAMPLES + SHIPPED[:6]):
        folder = tree / ("part%d" % (i % 3))
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy(song, folder / ("%d-%s" % (i, os.path.basename(song))))
    paths = sorted(str(p) for p in tree.rglob("*.mid"))
    root = tmp_path / "out"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster):
            results = bag.from_sequence(paths, npartitions=4).map(
                functools.partial(quavora.convert_file, root=str(root))).compute()
    assert [r.file for r in results] == paths
    for path, result in zip(paths, results):
        report, expected = cli(path, str(tmp_path / "cli.mid"))
        same_report(result, report)
        if expected is None:
            assert result.output is None
        else:
            assert open(result.output, "rb").read() == expected


def readme_blocks():
    text = open(os.path.join(SOURCE, "README.md")).read()
    return [b.split("\n```\n")[0] for b in text.split("\n```python\n")[1:]]


def test_the_readmes_examples_run(tmp_path, capsys, monkeypatch):
    example, dataset = readme_blocks()
    monkeypatch.chdir(SOURCE)
    exec(example.replace('"/tmp/songs"', repr(str(tmp_path / "out"))), {})
    said = capsys.readouterr().out.splitlines()
    assert said[0] == "converted merge %d bytes" % len(quavora.convert(open(EXAMPLES[1], "rb").read()).data)
    assert said[1] == "converted " + str(tmp_path / "out" / "FORMAT1" / "song-format0.mid")
    songs = tmp_path / "songs" / "a"
    songs.mkdir(parents=True)
    for song in EXAMPLES:
        shutil.copy(song, songs)
    (songs / "damaged.mid").write_bytes(DAMAGED)
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(dataset.replace('"/data/converted"', repr(str(tmp_path / "converted"))), names)
    assert names["failed"] == [(str(pathlib.Path("songs/a/damaged.mid")), quavora.convert(DAMAGED).reason)]
    assert sorted(p.name for p in (tmp_path / "converted").rglob("*.mid")) == ["song-format0.mid", "song-format1.mid"]
