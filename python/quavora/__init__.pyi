import os
from dataclasses import dataclass
from typing import Iterator, List, Optional, Tuple, Union

import numpy

_Path = Union[str, "os.PathLike[str]"]
_Bytes = Union[bytes, bytearray, memoryview]

class DamagedFile(ValueError):
    track: Optional[int]
    offset: Optional[int]
    reason: str

class NotMidi(ValueError):
    reason: str

@dataclass(frozen=True)
class Repair:
    kind: str
    track: int
    offset: int
    count: int

@dataclass(frozen=True)
class Result:
    file: str
    outcome: str
    direction: Optional[str]
    data: Optional[bytes]
    output: Optional[str]
    reason: Optional[str]
    notes: List[str]
    repairs: List[Repair]
    input_bytes: Optional[int]
    output_bytes: Optional[int]
    check: bool = ...

KINDS: Tuple[str, str, str, str, str]

def convert(
    data: _Bytes, *, to: Optional[int] = ..., keep_length: bool = ..., repair: bool = ..., name: str = ...
) -> Result: ...
def convert_file(
    path: _Path,
    *,
    root: Optional[_Path] = ...,
    output: Optional[_Path] = ...,
    to: Optional[int] = ...,
    keep_length: bool = ...,
    repair: bool = ...,
    check: bool = ...,
) -> Result: ...
def info(source: Union[_Path, _Bytes]) -> dict: ...
def events(
    source: Union[_Path, _Bytes], *, track: Optional[int] = ...
) -> Iterator[Tuple[int, int, str, int, bytes]]: ...
def events_array(source: Union[_Path, _Bytes], *, track: Optional[int] = ...) -> numpy.ndarray: ...
