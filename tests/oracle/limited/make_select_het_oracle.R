# Reference values of SELECT;MLE;Hfn=: the selection model whose outcome disturbance has the
# standard deviation sigma exp(delta'h), the probit coefficients alpha held at the probit's
# estimates, on PSID1976 (psid1976.csv). Scaled parameters beta* = beta/sigma, d = -delta,
# theta = 1/sigma, r = rho/sqrt(1 - rho^2); per observation, with a = alpha'w, eta = exp(d'h),
# e = theta y - x'beta*, s = sqrt(1 + r^2):
#   not selected: ln Phi(-a)
#   selected:     ln Phi(a s + r eta e) + ln theta + ln eta - (eta e)^2/2 - ln sqrt(2 pi)
# optim (BFGS, analytic gradient) then Newton steps; the covariance is the inverse of the sum
# of the observations' outer products of their analytic gradients, corrected for the
# estimated probit (Murphy-Topel: V + V (C Va C' - R Va C' - C Va R') V, C = G'D with D the
# derivatives of ln L_i in alpha, R = G'S with S the probit's scores), then carried by the
# delta method to (beta, delta, sigma, rho). logl0 is the likelihood at delta = 0 and the
# homoscedastic estimates (select.b of select_ml_reference.txt), where the fit starts.
# Also the ;Margin table at the means. Writes select_het_reference.txt.
# Run: Rscript make_select_het_oracle.R
suppressMessages(library(numDeriv))
out <- character()
put <- function(name, v) out <<- c(out, paste(name, paste(sprintf("%.15e", v), collapse = " ")))

D <- read.csv("psid1976.csv")
W <- cbind(1, D$age, D$educ, D$kids5, D$faminc)
X <- cbind(1, D$educ, D$exper)
H <- cbind(D$educ, D$city)
y <- ifelse(D$part == 1, D$lwage, 0)
z <- D$part
pr <- glm(part ~ age + educ + kids5 + faminc, family = binomial("probit"), data = D,
          control = glm.control(epsilon = 1e-14, maxit = 100))
alpha <- coef(pr)
a <- drop(W %*% alpha)
# The probit's covariance as PROBIT holds it: the inverse of the observed (analytic) Hessian
# (glm's vcov uses the expected information instead).
lq <- exp(dnorm((2 * z - 1) * a, log = TRUE) - pnorm((2 * z - 1) * a, log.p = TRUE))
Va <- solve(crossprod(W * sqrt(lq * (lq + (2 * z - 1) * a))))
K <- ncol(X); nH <- ncol(H); n <- K + nH + 2

# ln L_i, the gradient rows G and the derivative factor c (d ln L_i / d alpha = c w).
terms <- function(p) {
  bs <- p[1:K]; d <- p[K + 1:nH]; th <- p[K + nH + 1]; r <- p[K + nH + 2]
  eta <- exp(drop(H %*% d)); e <- th * y - drop(X %*% bs); ee <- eta * e; s <- sqrt(1 + r^2)
  v <- a * s + r * ee
  lam <- exp(dnorm(v, log = TRUE) - pnorm(v, log.p = TRUE))
  ll <- ifelse(z == 1, pnorm(v, log.p = TRUE) + log(th) + log(eta) - ee^2 / 2 - 0.5 * log(2 * pi),
               pnorm(-a, log.p = TRUE))
  slope <- eta * (ee - lam * r)
  G <- cbind(slope * X, (1 - ee^2 + lam * r * ee) * H, 1 / th - y * slope, lam * (ee + a * r / s))
  G[z == 0, ] <- 0
  list(ll = ll, G = G, c = ifelse(z == 1, lam * s, 0))
}
f <- function(p) -sum(terms(p)$ll)
gr <- function(p) -colSums(terms(p)$G)
stopifnot(max(abs(gr(c(1, 0.1, 0.01, 0.1, -0.2, 1.5, 0.3)) -
                  grad(f, c(1, 0.1, 0.01, 0.1, -0.2, 1.5, 0.3)))) < 1e-6)

ref <- grep("^#", readLines("select_ml_reference.txt"), invert = TRUE, value = TRUE)
sb <- as.numeric(strsplit(sub("^select.b ", "", grep("^select.b ", ref, value = TRUE)), " ")[[1]])
beta0 <- sb[6:8]; sigma0 <- sb[9]; rho0 <- sb[10]
p0 <- c(beta0 / sigma0, 0, 0, 1 / sigma0, rho0 / sqrt(1 - rho0^2))
put("het.logl0", -f(p0))
o <- optim(p0, f, gr, method = "BFGS", control = list(reltol = 1e-16, maxit = 5000))
p <- o$par
for (it in 1:5) p <- p - solve(jacobian(gr, p), gr(p))
stopifnot(max(abs(gr(p))) < 1e-8)
t <- terms(p)
V <- solve(crossprod(t$G))
Dd <- t$c * W
q <- 2 * z - 1
Sg <- q * exp(dnorm(q * a, log = TRUE) - pnorm(q * a, log.p = TRUE)) * W
C <- crossprod(t$G, Dd); R <- crossprod(t$G, Sg)
Vmt <- V + V %*% (C %*% Va %*% t(C) - R %*% Va %*% t(C) - C %*% Va %*% t(R)) %*% V
th <- p[K + nH + 1]; r <- p[K + nH + 2]
rep <- c(p[1:K] / th, -p[K + 1:nH], 1 / th, r / sqrt(1 + r^2))
J <- matrix(0, n, n)
J[cbind(1:K, 1:K)] <- 1 / th; J[1:K, K + nH + 1] <- -p[1:K] / th^2
J[cbind(K + 1:nH, K + 1:nH)] <- -1
J[K + nH + 1, K + nH + 1] <- -1 / th^2
J[n, n] <- (1 + r^2)^(-1.5)
put("het.b", rep)
put("het.V", J %*% Vmt %*% t(J))
put("het.V.uncorrected", J %*% V %*% t(J))
put("het.logl", -f(p))
# ;Margin at the means over all observations: educ (x, h, w) and exper (x only).
xm <- colMeans(X); hm <- colMeans(H); wm <- colMeans(W)
am <- sum(alpha * wm); lm <- dnorm(am) / pnorm(am); dm <- -lm * (am + lm)
sig <- rep[K + nH + 1]; rho <- rep[n]; eta <- exp(sum(rep[K + 1:nH] * hm))
direct <- rep[2:3]
selection <- c(alpha[3], 0) * dm * sig * rho * eta
hetero <- c(rep[K + 1], 0) * lm * sig * rho * eta
put("het.margin.educ", c(direct[1], selection[1], hetero[1], direct[1] + selection[1] + hetero[1]))
put("het.margin.exper", c(direct[2], selection[2], hetero[2], sum(direct[2])))
writeLines(out, "select_het_reference.txt")

# The file opens with the line saying how it was made.
local({f <- "select_het_reference.txt"; h <- c("# made by tests/oracle/limited/make_select_het_oracle.R with R 4.2.2 (packages numDeriv)", "# Reference values of SELECT;MLE;Hfn=: the selection model whose outcome disturbance has the"); x <- readLines(f); if (!identical(x[seq_along(h)], h)) writeLines(c(h, x), f)})
