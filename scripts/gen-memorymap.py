#!/usr/bin/env python3
"""Generate data/Memory Map/memorymapFinal.csv, the TPX7XX G200 register map.

The CSV is what ships beside the programs; this script is how we keep it
consistent. Run it after changing the layout below and commit both files:

    python3 scripts/gen-memorymap.py            # writes the CSV
    python3 scripts/gen-memorymap.py --check    # fails if the CSV is stale

File format (read byte by byte by the programs):
  - a header line whose ";" count fixes the number of map columns,
  - one line per register address from 0 upward, "Address;Name;Block;Description",
  - every line ends in CR LF, the last one too.
The programs look names up in the first map column (the "Name" field); the
row number is the register address. Register names are unique and plain ASCII.
Once a name is published it must keep its address and spelling: the
simulator and the programs find registers by these names.
"""

import argparse
import os
import sys

HEADER = "Address;Name;Block;Description"
COLUMNS = HEADER.count(";") + 1

# Fixed block positions.  Read-only data lies below the settings image.
ADR_IDENT = 0x0000          # 6-byte identification block
ADR_BOOTLOADER = 0x0006     # bootloader marker
ADR_XY = 0x0010             # XY block: 11 + 5 * 7 bytes
ADR_PROX_STATUS = 0x0040    # 15 status words each
ADR_TOUCH_STATUS = 0x0060
ADR_SNAP_STATUS = 0x0080
ADR_LP_PROX_STATUS = 0x00A0  # ALP prox status word
ADR_LP_COUNTS = 0x00A2       # ALP integrated count + 10 individual counts
ADR_LP_LTA = 0x00B8          # ALP long-term average
ADR_COUNTS = 0x0100          # 150 channel words each
ADR_REFERENCES = 0x0240
ADR_DELTAS = 0x0380
ADR_SETTINGS = 0x0500        # adr_SystemControl0: base of the 676-byte settings image
SETTINGS_LEN = 676
ATIC_ADJUST_OFFSET = 160     # adr_ATICAdjustStart - adr_SystemControl0
NONVOL_LEN = 506             # registers written back as one block from adr_ATICAdjustStart

TX_ROWS = 15
RX_COLS = 10
MAX_TOUCHES = 5


class Map:
    def __init__(self):
        self.rows = {}      # address -> (name, block, description)
        self.names = {}     # lower-case name -> address

    def put(self, address, name, block, description):
        if address in self.rows:
            raise SystemExit("address 0x%04X defined twice (%s, %s)" % (address, self.rows[address][0], name))
        if name:
            key = name.lower()
            if key in self.names:
                raise SystemExit("name %s defined twice" % name)
            self.names[key] = address
        for text in (name, block, description):
            if any(c in text for c in ";\r\n") or not text.isascii():
                raise SystemExit("field not plain ASCII without ';': %r" % text)
        self.rows[address] = (name, block, description)
        return address + 1

    def byte(self, address, name, block, description):
        return self.put(address, name, block, description)

    def word(self, address, name, block, description):
        """A 16-bit register, high byte first; the low byte is <name>_Lo."""
        self.put(address, name, block, description + " (high byte)")
        return self.put(address + 1, name + "_Lo", block, description + " (low byte)")

    def address(self, name):
        return self.names[name.lower()]


def channel_words(m, start, first_name, prefix, block, what):
    """150 channel words, row after row: Tx t, Rx r at start + 20t + 2r."""
    a = start
    for t in range(TX_ROWS):
        for r in range(RX_COLS):
            name = first_name if (t, r) == (0, 0) else "%sTx%dRx%d" % (prefix, t, r)
            a = m.word(a, name, block, "%s of channel Tx%d Rx%d" % (what, t, r))
    return a


def channel_bytes(m, start, first_name, prefix, block, what):
    """150 channel bytes, row after row: Tx t, Rx r at start + 10t + r."""
    a = start
    for t in range(TX_ROWS):
        for r in range(RX_COLS):
            name = first_name if (t, r) == (0, 0) else "%sTx%dRx%d" % (prefix, t, r)
            a = m.byte(a, name, block, "%s of channel Tx%d Rx%d" % (what, t, r))
    return a


def status_words(m, start, first_name, prefix, block, what):
    """15 status words, one per Tx row; bit r of the word is Rx r."""
    a = start
    for t in range(TX_ROWS):
        name = first_name if t == 0 else "%sTx%d" % (prefix, t)
        a = m.word(a, name, block, "%s of Tx%d: bit r = Rx r" % (what, t))
    return a


def channel_bitmap(m, start, first_name, prefix, block, what):
    """Two bytes per Tx row: Rx9..8 in bits 1..0, then Rx7..0 in bits 7..0."""
    a = start
    for t in range(TX_ROWS):
        name = first_name if t == 0 else "%sTx%d" % (prefix, t)
        a = m.byte(a, name, block, "%s Tx%d: bit 1 = Rx9 and bit 0 = Rx8" % (what, t))
        a = m.byte(a, "%sTx%d_Lo" % (prefix, t), block, "%s Tx%d: bits 7..0 = Rx7..Rx0" % (what, t))
    return a


def reserved(m, start, end, block):
    a = start
    while a < end:
        a = m.byte(a, "", block, "reserved")
    return a


def build():
    m = Map()

    # Identification (read only).
    blk = "Identification"
    a = m.word(ADR_IDENT, "adr_ProductNumber", blk, "product number")
    a = m.word(a, "adr_ProjectNumber", blk, "project number")
    a = m.byte(a, "adr_MajorVersion", blk, "firmware major version")
    a = m.byte(a, "adr_MinorVersion", blk, "firmware minor version")
    assert a == ADR_IDENT + 6
    m.byte(ADR_BOOTLOADER, "adr_Bootloader", "Identification", "bootloader marker: 0xA5 present and 0xEE absent")

    # XY block (read only).
    blk = "XY data"
    a = m.byte(ADR_XY, "adr_MaxTouchLocation", blk, "channel with the strongest touch: high nibble Rx and low nibble Tx (0xFF none)")
    a = m.byte(a, "adr_PrevCycleTime", blk, "duration of the previous cycle in ms")
    a = m.byte(a, "adr_GestureEvents0", blk, "single-finger gesture events: bit 0 tap 1 hold 2 swipe X- 3 swipe X+ 4 swipe Y+ 5 swipe Y-")
    a = m.byte(a, "adr_GestureEvents1", blk, "multi-finger gesture events: bit 0 two-finger tap 1 scroll 2 zoom (Marlowe: 1 zoom 2 vertical 3 horizontal scroll)")
    a = m.byte(a, "adr_SystemInfo0", blk, "system info 0: bits 2..0 mode 3 ATI error 4 re-ATI 5 ALP ATI error 6 ALP re-ATI 7 reset")
    a = m.byte(a, "adr_SystemInfo1", blk, "system info 1: bit 0 movement 1 palm reject 2 too many fingers 3 report rate missed 4 snap toggled 5 switch input")
    a = m.byte(a, "adr_NoOfTouches", blk, "number of touches")
    a = m.word(a, "adr_RelativeX", blk, "relative X movement (signed)")
    a = m.word(a, "adr_RelativeY", blk, "relative Y movement (signed)")
    assert a == ADR_XY + 11
    for i in range(1, MAX_TOUCHES + 1):
        a = m.word(a, "adr_Touch%dX" % i, blk, "touch %d X position (65535 = no touch)" % i)
        a = m.word(a, "adr_Touch%dY" % i, blk, "touch %d Y position (65535 = no touch)" % i)
        a = m.word(a, "adr_Touch%dStrength" % i, blk, "touch %d strength" % i)
        a = m.byte(a, "adr_Touch%dArea" % i, blk, "touch %d area" % i)
    assert a == ADR_XY + 11 + 7 * MAX_TOUCHES

    # Status words (read only).
    status_words(m, ADR_PROX_STATUS, "adr_ProxStatusStart", "adr_ProxStatus", "Prox status", "prox status")
    status_words(m, ADR_TOUCH_STATUS, "adr_TouchStatusStart", "adr_TouchStatus", "Touch status", "touch status")
    status_words(m, ADR_SNAP_STATUS, "adr_SnapStatusStart", "adr_SnapStatus", "Snap status", "snap status")

    # ALP channel data (read only).
    blk = "ALP data"
    m.word(ADR_LP_PROX_STATUS, "adr_LP_ProxStatus", blk, "ALP prox status: bit 0 of the low byte = ALP channel in prox")
    a = m.word(ADR_LP_COUNTS, "adr_LPIntegratedCount", blk, "ALP integrated count")
    for i in range(10):
        a = m.word(a, "adr_LPIndividualCount%d" % i, blk, "ALP individual count %d" % i)
    assert a == ADR_LP_COUNTS + 22
    m.word(ADR_LP_LTA, "adr_LPLTAStart", blk, "ALP long-term average")

    # Channel data (read only).
    channel_words(m, ADR_COUNTS, "adr_CountStart", "adr_Count", "Counts", "count")
    channel_words(m, ADR_REFERENCES, "adr_ReferenceStart", "adr_Reference", "References", "reference (long-term average)")
    channel_words(m, ADR_DELTAS, "adr_DeltaStart", "adr_Delta", "Deltas", "delta = count - reference (signed)")

    # Settings image: 676 registers from adr_SystemControl0.
    b = ADR_SETTINGS
    blk = "Control"
    a = m.byte(b, "adr_SystemControl0", blk, "bits 2..0 mode 3 reseed 5 redo ATI 7 acknowledge reset")
    a = m.byte(a, "adr_SystemControl1", blk, "bit 0 suspend 1 software reset")
    a = m.byte(a, "adr_ConfigSettings0", blk, "bit 0 switch input 1 switch active high 2 trackpad re-ATI 3 ALP re-ATI 4 switch event 5 watchdog 6 setup complete 7 manual control")
    a = m.byte(a, "adr_ConfigSettings1", blk, "bit 0 event mode comms and event enables: 1 gestures 2 tracking 3 re-ATI 4 ALP prox 5 snap 6 touch 7 prox")

    blk = "ATI"
    a = m.byte(a, "adr_LPATIC", blk, "ALP ATI C (0..31)")
    a = m.word(a, "adr_ATITarget", blk, "trackpad ATI target")
    a = m.word(a, "adr_LPATITarget", blk, "ALP ATI target")
    a = m.byte(a, "adr_ReferenceReATIDelta", blk, "trackpad re-ATI drift value")
    a = m.byte(a, "adr_LPLTAReATIDelta", blk, "ALP re-ATI drift value")
    a = m.byte(a, "adr_ATICompLowerLimit", blk, "re-ATI lower compensation limit")
    a = m.byte(a, "adr_ATICompUpperLimit", blk, "re-ATI upper compensation limit")
    a = m.word(a, "adr_MaxCountLimit", blk, "count maximum limit")
    a = m.byte(a, "adr_ReATIRetryTime", blk, "re-ATI retry time in s")
    a = m.byte(a, "adr_SuspectDecrThreshold", blk, "min counts below reference (suspect decrease threshold)")

    blk = "Timing"
    a = m.word(a, "adr_ActiveModeReportRate", blk, "Active mode report period in ms")
    a = m.word(a, "adr_IdleTouchModeReportRate", blk, "Idle-Touch mode report period in ms")
    a = m.word(a, "adr_IdleModeReportRate", blk, "Idle mode report period in ms")
    a = m.word(a, "adr_LP1ModeReportRate", blk, "LP1 report period in ms")
    a = m.word(a, "adr_LP2ModeReportRate", blk, "LP2 report period in ms")
    a = m.byte(a, "adr_ActiveModeTimeout", blk, "Active mode timeout in s")
    a = m.byte(a, "adr_IdleTouchModeTimeout", blk, "Idle-Touch mode timeout in s")
    a = m.byte(a, "adr_IdleModeTimeout", blk, "Idle mode timeout in s (255 not allowed)")
    a = m.byte(a, "adr_LP1ModeTimeout", blk, "LP1 timeout in units of 20 s (255 = never)")
    a = m.byte(a, "adr_ReferenceUpdateTime", blk, "reference update time in s (0 = never)")
    a = m.byte(a, "adr_SnapTimeout", blk, "snap timeout in s (0 = never)")
    a = m.byte(a, "adr_RDYTimeout", blk, "RDY timeout in ms")

    blk = "XY configuration"
    a = m.byte(a, "adr_XYConfig0", blk, "bit 0 flip X 1 flip Y 2 switch XY 3 palm reject")
    a = m.byte(a, "adr_MaxMultiTouches", blk, "total multitouches (0..5)")
    a = m.byte(a, "adr_FingerSplitFactor", blk, "multitouch split factor")
    a = m.byte(a, "adr_PalmRejectThreshold", blk, "palm rejection threshold")
    a = m.byte(a, "adr_PalmRejectTimeout", blk, "palm rejection timeout in units of 32 ms")
    a = m.word(a, "adr_XResolution", blk, "X resolution in pixels")
    a = m.word(a, "adr_YResolution", blk, "Y resolution in pixels")
    a = m.byte(a, "adr_StationaryTouchThreshold", blk, "stationary touch movement threshold in pixels")
    a = m.word(a, "adr_HoldScrollTime", blk, "hold-scroll time in ms (Marlowe variant)")
    a = m.byte(a, "adr_XYConfig12", blk, "XY configuration byte 12 (not used by the settings window)")

    blk = "Hardware"
    a = m.byte(a, "adr_HardwareSettings0", blk, "global: bit 0 sync rising edge 1 sync enable 2 Rx float when inactive 5 noise detect")
    a = m.byte(a, "adr_HardwareSettings1", blk, "trackpad: bit 0 increment up/pass 1 analogue dead-time 6..4 prox clock")
    a = m.byte(a, "adr_HardwareSettings2", blk, "ALP: bit 0 increment up/pass 1 analogue dead-time 6..4 prox clock")
    a = m.byte(a, "adr_HardwareSettings3", blk, "trackpad: bits 7..6 stabilise time 5..4 opamp bias 3..0 VTrip")
    a = m.byte(a, "adr_HardwareSettings4", blk, "ALP: bits 7..6 stabilise time 5..4 opamp bias 3..0 VTrip")
    a = m.byte(a, "adr_HardwareSettings5", blk, "trackpad: bits 6..4 up length 2..0 pass length")
    a = m.byte(a, "adr_HardwareSettings6", blk, "ALP: bits 6..4 up length 2..0 pass length")

    blk = "Gestures"
    a = m.byte(a, "adr_GestureParameterStart", blk, "single-finger gesture enables: bit 0 tap 1 hold 2 swipe X- 3 swipe X+ 4 swipe Y+ 5 swipe Y-")
    a = m.byte(a, "adr_MultiFingerGestureEnable", blk, "multi-finger gesture enables")
    a = m.word(a, "adr_TapTime", blk, "tap time in ms")
    a = m.word(a, "adr_TapDistance", blk, "tap distance in pixels")
    a = m.word(a, "adr_HoldTime", blk, "press-and-hold time in ms")
    a = m.word(a, "adr_SwipeInitialTime", blk, "swipe initial time in ms")
    a = m.word(a, "adr_SwipeInitialDistance", blk, "swipe initial distance in pixels")
    a = m.word(a, "adr_SwipeConsecutiveTime", blk, "swipe consecutive time in ms")
    a = m.word(a, "adr_SwipeConsecutiveDistance", blk, "swipe consecutive distance in pixels")
    a = m.byte(a, "adr_SwipeAngle", blk, "swipe angle as 64 * tan(angle)")
    a = m.word(a, "adr_ScrollInitialDistance", blk, "scroll initial distance in pixels")
    a = m.byte(a, "adr_ScrollAngle", blk, "scroll angle as 64 * tan(angle)")
    a = m.word(a, "adr_ZoomInitialDistance", blk, "zoom initial distance in pixels")
    a = m.word(a, "adr_ZoomConsecutiveDistance", blk, "zoom consecutive distance in pixels")
    a = m.byte(a, "adr_HoldScrollEnable", blk, "hold-scroll enables: bit 2 X- 3 X+ 4 Y+ 5 Y- (Marlowe variant)")

    a = channel_bitmap(m, a, "adr_ActiveChannelStart", "adr_ActiveChannels", "Active channels", "active channels")
    a = channel_bitmap(m, a, "adr_SnapEnabledChannelStart", "adr_SnapEnabledChannels", "Snap channels", "snap enabled channels")

    blk = "ALP compensation"
    a = m.byte(a, "adr_LPATICompensationStart", blk, "ALP ATI compensation 0")
    for i in range(1, 10):
        a = m.byte(a, "adr_LPATICompensation%d" % i, blk, "ALP ATI compensation %d" % i)

    a = reserved(m, a, b + ATIC_ADJUST_OFFSET, "Settings")

    # The non-volatile block: written back as one block and stored in flash.
    a = channel_bytes(m, a, "adr_ATICAdjustStart", "adr_ATICAdjust", "ATI C adjust", "ATI C adjustment (signed)")
    a = channel_bytes(m, a, "adr_ATICompensationStart", "adr_ATICompensation", "ATI compensation", "ATI compensation")
    a = channel_bytes(m, a, "adr_TTAdjustStart", "adr_TTAdjust", "Touch threshold adjust", "touch threshold adjustment (signed)")
    a = m.byte(a, "adr_ATIC", "ATI C adjust", "global (nominal) ATI C (0..31)")

    blk = "Channel setup"
    a = m.byte(a, "adr_TotalRxs", blk, "number of Rx in use (1..10)")
    a = m.byte(a, "adr_TotalTx", blk, "number of Tx in use (1..15)")
    for r in range(RX_COLS):
        a = m.byte(a, "adr_RxMappingStart" if r == 0 else "adr_RxMapping%d" % r, blk, "physical Rx of column %d" % r)
    for t in range(TX_ROWS):
        a = m.byte(a, "adr_TxMappingStart" if t == 0 else "adr_TxMapping%d" % t, blk, "physical Tx of row %d" % t)
    a = m.byte(a, "adr_ChannelSetup0", blk, "ALP setup: bit 4 ALP channel 5 prox reverse sensing 6 Rx group B 7 self charge")
    a = m.word(a, "adr_LPRxSelect", blk, "ALP Rx enables: bit r = Rx r")
    a = m.word(a, "adr_LPTxSelect", blk, "ALP Tx enables: bit t = Tx t")
    a = m.byte(a, "adr_RxToTxSelect", blk, "bit i = Rx pin i works as Tx (TPX705 and TPX722)")
    a = m.byte(a, "adr_ChannelSetup1", blk, "channel setup byte 33 (not used by the settings window)")

    blk = "Thresholds"
    a = m.word(a, "adr_SnapThreshold", blk, "snap threshold (delta)")
    a = m.byte(a, "adr_ProxThreshold", blk, "trackpad prox threshold")
    a = m.byte(a, "adr_LPProxThreshold", blk, "ALP prox threshold")
    a = m.byte(a, "adr_TouchSetThreshold", blk, "touch set threshold")
    a = m.byte(a, "adr_TouchClearThreshold", blk, "touch clear threshold")
    a = m.byte(a, "adr_ProxDebounce", blk, "bits 7..4 prox set 3..0 prox clear")
    a = m.byte(a, "adr_TouchSnapDebounce", blk, "bits 7..6 snap set 5..4 touch set 3..2 snap clear 1..0 touch clear")

    blk = "Filters"
    a = m.byte(a, "adr_FilterSettings0", blk, "bit 0 IIR 1 MAV 2 static IIR beta 3 ALP count filter")
    a = m.byte(a, "adr_XYStaticBeta", blk, "static XY filter beta / 256")
    a = m.byte(a, "adr_LPCountBeta", blk, "ALP count filter beta / 256")
    a = m.byte(a, "adr_LP1LTABeta", blk, "ALP LTA beta in LP1 as 1/2^n")
    a = m.byte(a, "adr_LP2LTABeta", blk, "ALP LTA beta in LP2 as 1/2^n")
    a = m.byte(a, "adr_DynamicBottomBeta", blk, "dynamic filter bottom beta / 256")
    a = m.byte(a, "adr_DynamicBottomSpeed", blk, "dynamic filter bottom speed in pixels per cycle")
    a = m.word(a, "adr_DynamicTopSpeed", blk, "dynamic filter top speed in pixels per cycle")

    version = b + ATIC_ADJUST_OFFSET + NONVOL_LEN - 2
    a = reserved(m, a, version, "Settings")
    a = m.byte(a, "adr_CustomerSettingsVersion", "Settings", "customer settings version major")
    a = m.byte(a, "adr_CustomerSettingsVersionMinor", "Settings", "customer settings version minor")
    a = reserved(m, a, b + SETTINGS_LEN, "Settings")
    return m


def render(m):
    top = max(m.rows)
    lines = [HEADER]
    for address in range(top + 1):
        name, block, description = m.rows.get(address, ("", "", ""))
        lines.append("0x%04X;%s;%s;%s" % (address, name, block, description))
    for line in lines:
        assert line.count(";") == COLUMNS - 1, line
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail if the CSV differs from the generated one")
    parser.add_argument("--output", default=os.path.join(os.path.dirname(__file__), "..", "data", "Memory Map", "memorymapFinal.csv"))
    args = parser.parse_args()

    m = build()
    assert m.address("adr_SystemControl0") == ADR_SETTINGS
    assert m.address("adr_ATICAdjustStart") - ADR_SETTINGS == ATIC_ADJUST_OFFSET <= 170
    assert max(m.rows) < 0xEEEE
    data = render(m)
    if args.check:
        with open(args.output, "rb") as f:
            if f.read() != data:
                print("%s is out of date; run %s" % (args.output, sys.argv[0]), file=sys.stderr)
                return 1
        return 0
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    with open(args.output, "wb") as f:
        f.write(data)
    print("wrote %s: %d registers" % (os.path.normpath(args.output), max(m.rows) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
