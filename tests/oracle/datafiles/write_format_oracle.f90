! Reference records for WRITE under the run-time's edit descriptors: each format below is
! written with the three values of each observation, one WRITE per observation, as the
! engine's WRITE;A,B,C;FILE=...;FORMAT=(...)$ writes them. The output is
! write_format_reference.txt: a line "FORMAT <format>" and then that format's records.
! Build and run: gfortran write_format_oracle.f90 -o w && ./w > write_format_reference.txt
program write_format_oracle
  implicit none
  integer, parameter :: nobs = 4, nfmt = 8
  double precision :: a(nobs), b(nobs), c(nobs)
  character(len=40) :: fmt(nfmt)
  integer :: i, k
  a = (/ 1.25d0, -3.5d0, 123.456789d0, -999.0d0 /)
  b = (/ 0.000123456d0, 98765.4321d0, -0.5d0, 2.0d0 /)
  c = (/ 7.0d0, -0.0625d0, 1.0d10, 3.14159265358979d0 /)
  fmt(1) = '(F8.3,2X,E12.4,F10.2)'
  fmt(2) = '(3ES14.5)'
  fmt(3) = '(F9.4,T20,D13.5,TL6,F8.1)'
  fmt(4) = '(''A='',F7.2,1X,''B='',G12.5,1X,''C='',G12.5)'
  fmt(5) = '(SP,2F9.3,SS,F9.3)'
  fmt(6) = '(1P,3E13.4)'
  fmt(7) = '(F10.3/2F10.3)'
  fmt(8) = '(F12.5)'
  do k = 1, nfmt
    write (*, '(A,A)') 'FORMAT ', trim(fmt(k))
    do i = 1, nobs
      write (*, fmt(k)) a(i), b(i), c(i)
    end do
  end do
end program write_format_oracle
