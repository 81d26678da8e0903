' CleanTempFiles.vbs: stand-in script of the Zenq demo installation.
' It only reports; it deletes nothing.
Option Explicit
WScript.Echo "CleanTempFiles (demo): nothing to clean"
