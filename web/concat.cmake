# cmake -DOUT=FILE -DPARTS=A,B,... -P concat.cmake: writes the parts one
# after the other into FILE, each ending with a newline.
string(REPLACE "," ";" parts "${PARTS}")
file(WRITE ${OUT}.part "")
foreach(part ${parts})
  file(READ ${part} text)
  file(APPEND ${OUT}.part "${text}\n")
endforeach()
file(RENAME ${OUT}.part ${OUT})
