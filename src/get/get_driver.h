// The GET command.
#pragma once

// Appends the entries of C:\_DAT\APPMGR.DAT to KIVRO.CFG under a heading
// line and writes the icons they use to icon00.icn, icon01.icn, ... in the
// current directory. Never changes the data file.
// Returns 0, or the error number of the failing step after its message:
// KIVRO.CFG cannot be opened, written or closed; APPMGR.DAT cannot be
// opened or read, or ends inside its header, a record or an icon block a
// line refers to; an icon file cannot be created, written or closed.
[[nodiscard]] int cvtap();

// Writes icon file `k` ("icon%02d.icn") from the icon block of the number
// slot `k` stands for. Returns 0; EIO after its message when the data file
// ends inside that block; otherwise the error number of the failing seek,
// read, create, write or close after its message.
[[nodiscard]] int save_icon(int k);
